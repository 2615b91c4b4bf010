// The command R: the archive's format is recognised, the folder for the outputs confirmed, and
// the repair of archiver/archive/repair.h run with its log and questions going to the front end.
#pragma once

#include "archiver/command/command_record.h"
#include "archiver/command/front_end.h"
#include "archiver/command/string_table.h"

namespace archiver::command {

void run_repair_command(const CommandRecord& record, FrontEnd& host, const StringTable& strings,
                        const std::string& oem_code_page);

}  // namespace archiver::command
