#include "archiver/command/volume_texts.h"

namespace archiver::command {

// Up to 1030 the archiver's own numbers; 1200 and above were added for volumes.
const std::pair<int, const char*> kVolumeTexts[] = {
    {833, "正在清除磁盘 %c："},
    {1200, "缺少下一压缩卷 %s"},
    {1201, "压缩卷 %s 已经读过：压缩卷链在此结束"},
    {1202, "这不是 %s 的下一压缩卷"},
    {1203, "按 Enter 重试，输入压缩卷的路径，或按 Ctrl+D 取消："},
    {1204, "创建下一压缩卷 %s 吗？[Y]是 [N]否 [A]创建所有："},
    {1205, "按 Enter 继续，或按 Ctrl+D 取消："},
    {1206, "%s 不在可移动磁盘上：-vd 不清除它"},
};
const std::size_t kVolumeTextCount = sizeof kVolumeTexts / sizeof kVolumeTexts[0];

}  // namespace archiver::command
