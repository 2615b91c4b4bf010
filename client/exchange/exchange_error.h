// The exchange's own failures that end a command (a DB folder that is not there); the shell
// shows them through the message interface like any other handler error.
#pragma once

#include <stdexcept>

#include <QString>

namespace client::exchange {

class ExchangeError : public std::runtime_error {
public:
    explicit ExchangeError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

}  // namespace client::exchange
