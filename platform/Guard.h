#pragma once

#include "platform/Platform.h"

#include <exception>

// Handlers run inside this guard where they are connected (buttons, key filters, timers): an error
// they do not catch (database, conversion, JSON, bounds) is shown in the application's error
// display and the handler stops there. An exception must never leave a slot: Qt calls that
// undefined behaviour.
namespace platform {

template <class Handler> void Guard(Handler&& handler) noexcept
{
    try {
        handler();
    } catch (const std::exception& error) {
        showError(QString::fromUtf8(error.what()));
    } catch (...) {
        showError(QStringLiteral("未知错误"));
    }
}

// A member handler as a guarded slot, for connect().
template <class Object, class Base, class... Args>
auto Guarded(Object* object, void (Base::*handler)(Args...))
{
    return [object, handler](Args... args) { Guard([&] { (object->*handler)(args...); }); };
}

} // namespace platform
