#pragma once

#include <QObject>
#include <QVariant>

#include <optional>

namespace app {

// Carries one answer from whoever gives it (the view, a test) to the coroutine that waits for it.
// The answer is kept, so a coroutine that looks after the answer came still sees it.
class AnswerLatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void give(const QVariant& value)
    {
        if (answer)
            return;
        answer = value;
        emit answered(value);
    }
    const std::optional<QVariant>& given() const { return answer; }

signals:
    void answered(const QVariant& value);

private:
    std::optional<QVariant> answer;
};

}  // namespace app
