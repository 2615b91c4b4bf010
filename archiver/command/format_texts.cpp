#include "archiver/command/format_texts.h"

namespace archiver::command {

// 743 and 985 are the archiver's own numbers (report codes 2 and 9 of a module); 1260 and
// above were added with the modules.
const std::pair<int, const char*> kFormatTexts[] = {
    {743, "这个文件不是第一个压缩卷"},
    {985, "被加密的文件 %s。加密功能不被此类型的档案文件支持"},
    {1260, "不能加载格式模块 %s"},
    {1261, "格式模块 %s 缺少 Prepare 或 Open，已停用"},
    {1262, "格式模块 %s 准备失败，已停用"},
    {1263, "格式模块 %s 在识别档案文件时崩溃或没有响应，已停用"},
    {1264, "%s 是链接，没有被释放"},
    {1265, "格式模块 %s 不能释放档案文件"},
    {1266, "%s"},
};
const std::size_t kFormatTextCount = sizeof kFormatTexts / sizeof kFormatTexts[0];

}  // namespace archiver::command
