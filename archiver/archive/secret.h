// A password held for one command. Its bytes are overwritten before the memory is released
// (on destruction, assignment and clear), so a password never lingers in freed heap blocks;
// it is never formatted into a message or the log.
#pragma once

#include <string>
#include <string_view>

namespace archiver::archive {

class Secret {
public:
    Secret() = default;
    explicit Secret(std::string_view text) : text_(text) {}
    Secret(const Secret& other) : text_(other.text_) {}
    Secret& operator=(const Secret& other)
    {
        if (this != &other) {
            wipe();
            text_ = other.text_;
        }
        return *this;
    }
    ~Secret() { wipe(); }

    void assign(std::string_view text)
    {
        wipe();
        text_.assign(text.data(), text.size());
    }
    void clear() { wipe(); }
    bool empty() const { return text_.empty(); }
    std::string_view view() const { return text_; }

private:
    void wipe()
    {
        // volatile: the compiler may not drop stores to memory that is about to be freed.
        volatile char* p = text_.data();
        for (std::size_t i = 0; i < text_.size(); ++i)
            p[i] = 0;
        text_.clear();
    }

    std::string text_;
};

}  // namespace archiver::archive
