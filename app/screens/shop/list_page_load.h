#pragma once

#include "panel/api_result.h"
#include "ui/toast_service.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>

namespace app {

// How a page of the shop loads its list. The page shows that it loads (`loading` up, `error` down,
// `rebuild` run) while `fetch` runs; a good reply goes to `apply`; a failed reply or a network error
// shows the network-problem toast and marks the page failed. `loading` and `error` are fields of
// `page`: once the page has gone, nothing more happens after the wait.
template <typename T>
QCoro::Task<> loadListPage(QObject* page, bool& loading, bool& error, std::function<void()> rebuild,
                           std::function<QCoro::Task<ApiResult<T>>()> fetch, std::function<void(T)> apply)
{
    QPointer<QObject> self(page);
    loading = true;
    error = false;
    rebuild();
    bool failed = false;
    try {
        ApiResult<T> result = co_await fetch();
        if (!self)
            co_return;
        if (result.success && result.data)
            apply(std::move(*result.data));
        else
            failed = true;
    } catch (const std::exception&) {
        if (!self)
            co_return;
        failed = true;
    }
    if (failed) {
        ToastService::instance().show(QStringLiteral("您的网络似乎有点问题，请稍后重试"));
        error = true;
    }
    loading = false;
    rebuild();
}

}  // namespace app
