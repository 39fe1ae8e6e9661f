#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

namespace app {

struct Plan;

// The kind of a plan's free-form description, worked out each time it is shown.
enum class PlanContentType { text, json, markdown, html };

// One row of a description written as a JSON list of features.
struct PlanFeatureRow {
    QString feature;
    bool support = true;
};

// How the purchase sheet shows a plan's description: as it is (plain text), as plain text taken out of
// HTML, as Markdown, or as a list of feature rows with a supported or unsupported mark. Panel texts
// never reach the view as markup of their own: Markdown is read with Qt's reader and written back as
// escaped text with bold, italic and link colour only (links inert, images dropped).
class PlanDescription {
public:
    static PlanContentType detectPlanContentType(const std::optional<QString>& content);
    static PlanContentType detectPlanContentType(const Plan& plan);
    // The rows of a JSON description; empty for any other kind or when any element does not read.
    static QList<PlanFeatureRow> featureRows(const std::optional<QString>& content);
    // Line breaks for <br>, every other tag removed, the five common entities decoded once, trimmed.
    static QString htmlToPlainText(const QString& html);
    // The Markdown as blocks for the view: [{kind: "heading" | "paragraph" | "item", level, html}], the
    // html holding escaped text with <b>, <i> and coloured spans only; what is past the bounds of rich
    // text follows as {kind: "paragraph", plain: true, text}.
    static QVariantList markdownBlocks(const QString& markdown, const QColor& linkColor);

    // What the view shows for a plan's description:
    // {kind: "text" | "json" | "markdown" | "html", text, rows: [{feature, support}], blocks}; a json
    // list past the bound of blocks shows its first rows and the text "…".
    static QVariantMap viewOf(const std::optional<QString>& content, const QColor& linkColor);
};

QString enumText(PlanContentType type);

}  // namespace app
