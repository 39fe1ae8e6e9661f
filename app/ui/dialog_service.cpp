/*
 * Keeps the open dialogs and lets a coroutine wait for the answer to each. open() puts a request
 * into both the service's entries and the model the view shows, then waits on a latch; answer()
 * takes the dialog out of both and gives the latch its value, which ends the wait. dismiss(),
 * choose() and reset() close dialogs through answer() too. Both lists stand in opening order and
 * have to change together.
 */
#include "ui/dialog_service.h"

#include "ui/answer_latch.h"

#include <QCoroSignal>
#include <QQmlEngine>

namespace app {

namespace {

// Gives the view a name for each style; Text and a value outside the enum both end as "text".
QString styleName(DialogAction::Style style)
{
    switch (style) {
    case DialogAction::Filled:
        return QStringLiteral("filled");
    case DialogAction::Danger:
        return QStringLiteral("danger");
    case DialogAction::Warning:
        return QStringLiteral("warning");
    case DialogAction::FilledDanger:
        return QStringLiteral("filledDanger");
    case DialogAction::Text:
        break;
    }
    return QStringLiteral("text");
}

}  // namespace

int DialogListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

QVariant DialogListModel::data(const QModelIndex& index, int role) const
{
    // Invalid, out-of-range and nested indexes stop here, so rows.at() below is always given an
    // existing row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& [id, request] = rows.at(index.row());
    switch (role) {
    case DialogIdRole:
        return id;
    case TitleRole:
        return request.title;
    case MessageRole:
        return request.message;
    case ActionsRole: {
        QVariantList actions;
        for (const DialogAction& action : request.actions) {
            actions << QVariantMap{{QStringLiteral("id"), action.id},
                                   {QStringLiteral("label"), action.label},
                                   {QStringLiteral("filled"), action.style == DialogAction::Filled
                                                                  || action.style == DialogAction::FilledDanger},
                                   {QStringLiteral("style"), styleName(action.style)}};
        }
        return actions;
    }
    case DismissibleRole:
        return request.dismissible;
    case ContentRole:
        return request.content;
    case PropertiesRole:
        return request.properties;
    case BottomSheetRole:
        return request.bottomSheet;
    case FrameRole:
        // The sizes pass through as they are, with 0 still meaning the default share; only a
        // missing barrier colour is filled in, with black at alpha 128 of 255.
        return QVariantMap{{QStringLiteral("fullWindow"), request.fullWindow},
                           {QStringLiteral("widthShare"), request.widthShare},
                           {QStringLiteral("maxWidth"), request.maxWidth},
                           {QStringLiteral("maxHeightShare"), request.maxHeightShare},
                           {QStringLiteral("barrierColor"),
                            request.barrierColor.isValid() ? request.barrierColor : QColor(0, 0, 0, 128)}};
    default:
        return {};
    }
}

QHash<int, QByteArray> DialogListModel::roleNames() const
{
    return {{DialogIdRole, "dialogId"},   {TitleRole, "title"},         {MessageRole, "message"},
            {ActionsRole, "actions"},     {DismissibleRole, "dismissible"}, {ContentRole, "content"},
            {PropertiesRole, "properties"}, {BottomSheetRole, "bottomSheet"}, {FrameRole, "frame"}};
}

void DialogListModel::append(int id, const DialogRequest& request)
{
    const int row = static_cast<int>(rows.size());
    // Views rely on the begin and end calls standing around the change to rows; the new row number
    // is the size before the append.
    beginInsertRows(QModelIndex(), row, row);
    rows.append({id, request});
    endInsertRows();
}

void DialogListModel::removeId(int id)
{
    for (int row = 0; row < rows.size(); ++row) {
        if (rows[row].first == id) {
            beginRemoveRows(QModelIndex(), row, row);
            rows.removeAt(row);
            endRemoveRows();
            return;
        }
    }
}

// Reports a change only when the value differs, and names the one role so that a view need not
// read the whole row again.
void DialogListModel::setDismissible(int id, bool dismissible)
{
    for (int row = 0; row < rows.size(); ++row) {
        if (rows[row].first == id && rows[row].second.dismissible != dismissible) {
            rows[row].second.dismissible = dismissible;
            emit dataChanged(index(row), index(row), {DismissibleRole});
            return;
        }
    }
}

DialogService::DialogService(QObject* parent)
    : QObject(parent)
{
}

DialogService& DialogService::instance()
{
    static auto* service = new DialogService();  // never freed
    return *service;
}

DialogService* DialogService::create(QQmlEngine*, QJSEngine*)
{
    // Without this the QML engine could take ownership of the shared object and delete it while
    // C++ code still uses it.
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

// The coroutine lasts as long as its dialog: it registers the request, tells the listeners, and
// returns once answer() has been called for this id. Ids count up and are not reused, so a late
// answer to a closed dialog cannot hit a newer one.
QCoro::Task<QVariant> DialogService::open(DialogRequest request)
{
    auto* latch = new AnswerLatch(this);
    const int id = _nextId++;
    _model.append(id, request);
    // The model has made its own copy by now, so the request may be moved; swapping these two
    // steps would show an empty dialog.
    _entries.append({id, std::move(request), latch});
    emit dialogsChanged();
    emit opened(id);
    QVariant result;
    // A slot of the two signals above may already have answered. The latch then holds the value
    // and will not signal again, so waiting for it would never end.
    if (latch->given())
        result = *latch->given();
    else
        result = co_await qCoro(latch, &AnswerLatch::answered);
    // Deletion is put off to the event loop because this code may be running inside the latch's
    // own signal.
    latch->deleteLater();
    co_return result;
}

QCoro::Task<bool> DialogService::confirm(QString title, QString message, QString confirmLabel, QString cancelLabel)
{
    DialogRequest request;
    request.title = std::move(title);
    request.message = std::move(message);
    request.actions = {{QStringLiteral("cancel"), std::move(cancelLabel), DialogAction::Text},
                       {QStringLiteral("confirm"), std::move(confirmLabel), DialogAction::Filled}};
    const QVariant answer = co_await open(std::move(request));
    // A dismissed dialog gives an invalid QVariant, whose text is empty, so it counts as not
    // confirmed.
    co_return answer.toString() == QLatin1String("confirm");
}

QCoro::Task<> DialogService::alert(QString title, QString message, QString buttonLabel)
{
    DialogRequest request;
    request.title = std::move(title);
    request.message = std::move(message);
    request.actions = {{QStringLiteral("ok"), std::move(buttonLabel), DialogAction::Filled}};
    // The answer is dropped: the button and a tap outside both just end the wait.
    co_await open(std::move(request));
}

void DialogService::answer(int id, const QVariant& result)
{
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        if (_entries[i].id != id)
            continue;
        // The latch pointer is copied out before its entry goes. The dialog leaves both lists
        // before the latch is given the value, so code that runs on the answer sees it closed and
        // may open or answer others; i is not used after that.
        const QPointer<AnswerLatch> latch = _entries[i].latch;
        _entries.removeAt(i);
        _model.removeId(id);
        emit dialogsChanged();
        if (latch)
            latch->give(result);
        return;
    }
}

void DialogService::dismiss(int id)
{
    for (const Entry& entry : _entries) {
        if (entry.id == id && entry.request.dismissible) {
            // answer() changes the list this loop walks, so the loop has to end right after it.
            answer(id, QVariant());
            return;
        }
    }
}

// The flag is kept twice: dismiss() goes by the entry, the view by the model's row, so both are
// set.
void DialogService::setDismissible(int id, bool dismissible)
{
    for (Entry& entry : _entries) {
        if (entry.id == id) {
            entry.request.dismissible = dismissible;
            _model.setDismissible(id, dismissible);
            return;
        }
    }
}

QList<int> DialogService::openIds() const
{
    QList<int> ids;
    for (const Entry& entry : _entries)
        ids << entry.id;
    return ids;
}

int DialogService::topId() const
{
    // Ids start at 1, which leaves 0 free to mean that no dialog is open.
    return _entries.isEmpty() ? 0 : _entries.last().id;
}

DialogRequest DialogService::request(int id) const
{
    for (const Entry& entry : _entries) {
        if (entry.id == id)
            return entry.request;
    }
    // An unknown id gives a default request, with no title and no actions.
    return {};
}

bool DialogService::choose(const QString& actionLabel)
{
    if (_entries.isEmpty())
        return false;
    const Entry& top = _entries.last();
    for (const DialogAction& action : top.request.actions) {
        if (action.label == actionLabel) {
            // The call removes the entry that top and action refer to, so neither may be used
            // after it.
            answer(top.id, action.id);
            return true;
        }
    }
    return false;
}

void DialogService::reset()
{
    // Takes the first entry afresh each time, as answer() removes it and code run by the answer
    // may change the list. A dialog opened by that code during the loop is closed as well.
    while (!_entries.isEmpty())
        answer(_entries.first().id, QVariant());
}

}  // namespace app
