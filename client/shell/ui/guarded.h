// The edge of every handler: an exception from the logic below becomes an error message, so
// Qt never sees one.
#pragma once

#include <exception>

#include <QString>

#include "client/base/messages.h"

namespace client::shell {

template <class Fn>
void guarded(client::base::Messages& messages, Fn&& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        messages.error(QString::fromUtf8(e.what()));
    }
}

}  // namespace client::shell
