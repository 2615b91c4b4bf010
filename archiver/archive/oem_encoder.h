// The way back from disk names to stored names: UTF-8 to the OEM code page (CP866 unless
// configured). A character the code page lacks becomes "?", so every name can be stored; the
// reading side (OemConverter in names.h) turns it back into UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "archiver/archive/names.h"

namespace archiver::archive {

class OemEncoder {
public:
    explicit OemEncoder(std::string code_page = kDefaultOemCodePage);
    ~OemEncoder();
    OemEncoder(const OemEncoder&) = delete;
    OemEncoder& operator=(const OemEncoder&) = delete;

    std::string to_oem(std::string_view utf8) const;

private:
    void* cd_ = nullptr;   // iconv_t
};

}  // namespace archiver::archive
