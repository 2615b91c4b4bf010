#include "archiver/command/update_texts.h"

namespace archiver::command {

// Up to 1030 the archiver's own numbers; 1180 and above were added with these commands.
const std::pair<int, const char*> kUpdateTexts[] = {
    {540, "正在添加"},
    {541, "正在更新"},
    {542, "正在分析"},
    {543, "正在重新压缩"},
    {600, "正在删除 %s"},
    {601, "正在重新压缩 %s"},
    {602, "正在复制 %s"},
    {1125, "  a    添加文件到档案文件              m    移动文件到档案文件\n"
           "  u    更新档案文件中的文件            f    刷新档案文件中的文件\n"
           "  d    从档案文件中删除文件            c    添加档案文件注释 (-z 或标准输入)\n"
           "  k    锁定档案文件                    r, rr, s  尚不可用"},
    {1135, "  -y   对所有询问回答“是”              -p<口令>  设置口令 (单独 -p: 询问)"},
    {713, "被加密文件 %s。不能修改被加密的固定档案文件"},
    {714, "不能更新带口令的固定档案文件"},
    {715, "未知方式于 %s。操作失败"},
    {830, "正在清除“文档”属性"},
    {831, "正在删除"},
    {832, "没有文件被添加"},
    {836, "没有文件被删除"},
    {843, "路径太长"},
    {890, "%d 个文件被发现"},
    {950, "%s 具有只读属性"},
    {1180, "%s 在添加时被修改：已保存实际读取的字节"},
    {1181, "ZIP 档案文件尚不支持"},
    {1182, "固实数据流的编码表无法继续使用：旧文件将被重新压缩"},
    {1183, "输入口令"},
    {1184, "需要口令，但无法在终端询问"},
    {1185, "%s 已加密：需要口令 (-p)"},
};
const std::size_t kUpdateTextCount = sizeof kUpdateTexts / sizeof kUpdateTexts[0];

}  // namespace archiver::command
