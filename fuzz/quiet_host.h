// The CommandHost of the fuzz targets: reports nothing, keeps the last level, answers the
// replace question with `replace` and every other question with its default (nobody there).
#pragma once

#include <optional>
#include <string>

#include "archiver/archive/command_host.h"

namespace fuzzing {

class QuietHost : public archiver::archive::CommandHost {
public:
    explicit QuietHost(archiver::archive::ReplaceAnswer replace = archiver::archive::ReplaceAnswer::kNo)
        : replace_(replace)
    {
    }
    void report(std::string_view, int, std::initializer_list<std::string_view>) override {}
    void report_detail(std::string_view) override {}
    void raise(archiver::archive::ErrorLevel l) override { level_ = l; }
    archiver::archive::ErrorLevel level() const override { return level_; }
    void check_cancel() override {}
    void request_cancel() override {}
    archiver::archive::ReplaceAnswer ask_replace(const std::string&, std::uint64_t, std::uint32_t) override
    {
        return replace_;
    }
    std::optional<std::string> ask_new_name(const std::string&) override { return std::nullopt; }

private:
    archiver::archive::ReplaceAnswer replace_;
    archiver::archive::ErrorLevel level_ = archiver::archive::ErrorLevel::kSuccess;
};

}  // namespace fuzzing
