#include "archiver/command/repair_texts.h"

namespace archiver::command {

// Up to 1030 the archiver's own numbers; 1270 and above were added with these commands.
const std::pair<int, const char*> kRepairTexts[] = {
    {610, "修复"},
    {612, "正在检测档案文件类型..."},
    {614, "Kelpak 只能修复 QZA 和 ZIP 类型档案文件"},
    {615, "构造 %s"},
    {616, "发现 %s"},
    {617, "正在搜索恢复记录"},
    {618, "---> 恢复记录已发现"},
    {619, "---> 恢复记录未发现"},
    {620, "扇区 %ld (偏移量 %lX...%lX) 被损坏"},
    {621, "---> 扇区已经恢复"},
    {622, "---> 不能恢复扇区"},
    {624, "完成"},
    {625, "失败"},
    {626, "不能修复旧格式的档案文件"},
    {627, "档案文件标头被破坏。标记档案文件为固定格式吗？"},
    {628, "没有文件被修复"},
    {629, "重新构造档案文件结构"},
    {743, "这个文件不是第一个压缩卷"},
    {1270, "---> %s"},
    {1272, "自释放模块 %s 太大：它后面的档案文件将无法被找到"},
};
const std::size_t kRepairTextCount = sizeof kRepairTexts / sizeof kRepairTexts[0];

}  // namespace archiver::command
