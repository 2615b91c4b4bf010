// The command host of the fuzz targets: reports go nowhere, the level is kept, no cancel, and
// every question is answered no (the default where nobody can be asked).
#pragma once

#include "archiver/archive/command_host.h"

namespace fuzzing {

class QuietHost : public archiver::archive::CommandHost {
public:
    void report(std::string_view, int, std::initializer_list<std::string_view>) override {}
    void report_detail(std::string_view) override {}
    void raise(archiver::archive::ErrorLevel l) override { level_ = l; }
    archiver::archive::ErrorLevel level() const override { return level_; }
    void check_cancel() override {}
    void request_cancel() override {}
    archiver::archive::ReplaceAnswer ask_replace(const std::string&, std::uint64_t, std::uint32_t) override
    {
        return archiver::archive::ReplaceAnswer::kNo;
    }
    std::optional<std::string> ask_new_name(const std::string&) override { return std::nullopt; }

private:
    archiver::archive::ErrorLevel level_ = archiver::archive::ErrorLevel::kSuccess;
};

}  // namespace fuzzing
