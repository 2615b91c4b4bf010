// The command R: the archive's format is recognised, the folder for the outputs confirmed, and
// the repair of archiver/archive/repair.h run with its log and questions going to the front end.
#pragma once

#include "archiver/archive/secret.h"
#include "archiver/command/command_record.h"
#include "archiver/command/front_end.h"
#include "archiver/command/string_table.h"

namespace archiver::command {

// A ZIP archive goes to the ZIP component, which writes `_reconst.zip` (`password` checks
// its encrypted entries).
void run_repair_command(const CommandRecord& record, FrontEnd& host, const StringTable& strings,
                        const std::string& oem_code_page, const archive::Secret& password);

}  // namespace archiver::command
