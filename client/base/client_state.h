// What the client keeps from start-up while it runs: where the settings file lies, the values
// read from it and the workstation identity. The shell fills it at start; the exchange reads the
// settings from it and writes back the keys a structure update changes.
#pragma once

#include <QString>

#include "client/base/client_settings.h"

namespace client::base {

struct ClientState {
    QString ini_path;        // Local_Ormena.ini
    QString defaults_path;   // Local_Ormena.defaults.ini beside the program or in its data folder
    ClientSettings settings;
    QString workstation_id;  // WorkstationId: the volume serial as unsigned decimal, or empty
};

}  // namespace client::base
