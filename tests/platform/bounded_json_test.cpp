/*
 * Checks that the JSON wrapper refuses documents nested beyond a fixed depth and that its error
 * texts reveal nothing of the input.
 */
#include "platform/bounded_json.h"

#include <gtest/gtest.h>

using namespace app;

TEST(BoundedJson, NestingUpToTheBoundParsesAndDeeperIsAParseFailure)
{
    // Gives lists inside lists: 2 levels make [[]].
    const auto nested = [](int levels) { return QByteArray(levels, '[') + QByteArray(levels, ']'); };
    EXPECT_TRUE(BoundedJson::tryParse(nested(BoundedJson::kMaxDepth)));
    EXPECT_FALSE(BoundedJson::tryParse(nested(BoundedJson::kMaxDepth + 1)));
    EXPECT_FALSE(BoundedJson::tryParse(nested(50000)));
    // objects count as lists do, and a shallow document of any length is fine
    QByteArray objects;
    // These objects are closed properly below, so depth is the only reason to refuse them.
    for (int i = 0; i < 200; ++i)
        objects += R"({"a":)";
    objects += "1" + QByteArray(200, '}');
    EXPECT_FALSE(BoundedJson::tryParse(objects));
    EXPECT_EQ(BoundedJson::parse(QByteArray(R"({"a":[1,{"b":null}],"c":"d"})")).dump(), R"({"a":[1,{"b":null}],"c":"d"})");
    // The default type keeps the keys in input order; nlohmann::json sorts them.
    EXPECT_EQ(BoundedJson::parse<nlohmann::json>(QStringLiteral(R"({"b":1,"a":2})")).dump(), R"({"a":2,"b":1})");
}

TEST(BoundedJson, FailureTextsNeverQuoteTheInput)
{
    const QString secret = QStringLiteral("tok-9f8e7d6c5b4a");
    // Covers an unterminated string, a page, a bare word and excess depth.
    for (const QString& text : {QStringLiteral(R"({"auth_data":")") + secret,
                                QStringLiteral("<html>") + secret + QStringLiteral("</html>"), secret,
                                QString(300, QLatin1Char('[')) + secret}) {
        try {
            BoundedJson::parse(text);
            ADD_FAILURE() << "parsed: " << text.toStdString();
        } catch (const BoundedJson::ParseError& error) {
            EXPECT_FALSE(error.text().contains(secret)) << error.what();
            // Catches a text that quotes only the beginning of the token.
            EXPECT_FALSE(error.text().contains(QStringLiteral("tok"))) << error.what();
        }
    }
}
