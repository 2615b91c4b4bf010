#include "archiver/command/string_table.h"

#include <fstream>
#include <utility>

#include "archiver/command/format_texts.h"
#include "archiver/command/repair_texts.h"
#include "archiver/command/update_texts.h"
#include "archiver/command/volume_texts.h"
#include "archiver/command/window_texts.h"

namespace archiver::command {

namespace {

// Numbers up to 1030 are the archiver's own; 1100 and above were added for the console front
// end and for the features that are not built yet.
const std::pair<int, const char*> kBuiltIn[] = {
    {101, "警告"},
    {102, "错误"},
    {107, "档案文件名字"},
    {501, "不能打开 %s"},
    {502, "不能创建 %s"},
    {503, "不能创建文件夹 %s"},
    {504, "CRC 失败于加密文件 %s (口令错误 ？)"},
    {505, "CRC 失败于 %s。文件被破坏"},
    {506, "包裹数据 CRC 失败于 %s。压缩卷被破坏"},
    {508, "这个档案文件格式未知或者数据已经被损坏"},
    {509, "Kelpak 只能将文件添加到 QZA 或 ZIP 类型档案文件"},
    {511, "没有足够的内存"},
    {512, "写入错误。磁盘大概已满"},
    {513, "不能执行“%s”"},
    {514, "不能删除 %s"},
    {515, "读取错误"},
    {516, "文件关闭错误"},
    {517, "不能找到 %s"},
    {520, "正在创建档案文件 %s"},
    {521, "正在更新档案文件 %s"},
    {522, "正在从 %s 中释放"},
    {523, "正在测试 %s"},
    {540, "正在添加"},
    {541, "正在更新"},
    {542, "正在分析"},
    {543, "正在重新压缩"},
    {544, "正在测试"},
    {545, "正在释放"},
    {546, "正在跳过"},
    {550, "序号"},
    {551, "错误讯息"},
    {682, "不可预料的档案文件末端"},
    {683, "文件 \"%s\" 标头被破坏"},
    {684, "档案文件标头被破坏"},
    {685, "档案文件被破坏"},
    {687, "档案文件注释标头被破坏"},
    {688, "档案文件注释被破坏"},
    {710, "不能修改旧格式 (QZA 1.40) 的档案文件"},
    {711, "不能修改被锁定的档案文件"},
    {712, "不能修改压缩卷"},
    {744, "不能转换旧格式 (QZA 1.5) 的档案文件"},
    {760, "%d%% 已完成"},
    {785, "你希望放弃当前操作吗 ？"},
    {786, "用户中断"},
    {834, "未知方式于 %s"},
    {835, "没有文件被释放"},
    {846, "Jan"}, {847, "Feb"}, {848, "Mar"}, {849, "Apr"}, {850, "May"}, {851, "Jun"},
    {852, "Jul"}, {853, "Aug"}, {854, "Sep"}, {855, "Oct"}, {856, "Nov"}, {857, "Dec"},
    {880, "没有档案文件被发现"},
    {881, "未知命令“%s”"},
    {882, "未知选项“%s”"},
    {1010, "确认文件覆盖"},
    {1011, "确认文件替换"},
    {1012, "重命名"},
    {1013, "默认配置"},
    {1020, "创建电子邮件附件"},
    {1021, "备份选定文件"},
    {1022, "创建 1.44MB 压缩卷"},
    {1023, "ZIP 档案文件 (低压缩率)"},
    {1030, "非法文件名 %s"},

    {1100, "旧格式 (QZA 1.40) 的档案文件尚不支持"},
    {1102, "%s 使用旧压缩方式：尚不支持"},
    {1103, "%s 已加密：加密功能尚不支持"},
    {1104, "命令“%s”尚不可用"},
    {1105, "选项“%s”尚不可用"},
    {1106, "%s 是指向目标文件夹以外的符号链接，已跳过"},
    {1107, "非法路径 %s，已跳过"},
    {1108, "选项“%s”在本平台上不受支持"},
    {1109, "%s 已存在 (%s 字节, %s)。替换吗？[Y]是 [N]否 [A]全部是 [S]全部否 [R]重命名 [C]取消："},
    {1110, "新名称："},
    {1111, "%s 已存在。覆盖吗？[Y]是 [N]否："},
    {1112, "操作已中断"},
    {1113, "命令“%s”需要一个文件名"},
    {1115, "选项“%s”的值无效"},

    {1120, "用法：Kelpak <命令> -<选项1> -<选项N> <档案文件> <文件...> <@列表文件...> <释放路径/>"},
    {1121, "<命令>"},
    {1122, "  x    释放文件并保留完整路径          e    释放文件到当前文件夹 (不含路径)"},
    {1123, "  t    测试档案文件                    l    列出档案文件内容"},
    {1124, "  v    详细列出档案文件内容            cw   将档案文件注释写入文件"},
    {1125, "  a, f, u, m, d, c, k, r, rr, s        添加、更新、删除等 (尚不可用)"},
    {1126, "<选项>"},
    {1127, "  --   停止选项扫描                    -ap<路径>  档案文件内路径"},
    {1128, "  -cl  名称转换为小写                  -cu  名称转换为大写"},
    {1129, "  -f   刷新文件                        -u   更新文件"},
    {1130, "  -ibck 后台运行                       -kb  保留损坏的文件"},
    {1131, "  -o+  覆盖已存在文件                  -o-  不覆盖已存在文件"},
    {1132, "  -r   递归子文件夹                    -r0  仅对通配符名称递归"},
    {1133, "  -tn<时间>  释放晚于<时间>的文件      -to<时间>  释放早于<时间>的文件"},
    {1134, "  -x<文件>  排除指定文件               -x@<列表>  排除列表中的文件"},
    {1135, "  -y   对所有询问回答“是”              -p<口令>  设置口令 (读取后从进程参数抹去，\n"
           "       但启动时仍可能被他人看到；单用 -p 询问口令更安全)"},
    {1136, "  -m<0..5> -md<大小> -s -v<大小> -rr -sfx -ep -ep1 -df -ag -ac -ao -as -dh -ds -tk -tl -w -z -cp -mm -os -ow  (添加选项)"},
    {1137, "  --help, -?  显示此帮助               --version  显示版本\n"
           "  --keep-modes  按档案中的权限恢复文件 (不减去 umask；set-id 位从不恢复)"},
    {1138, "环境变量 QZA 中的选项在命令行选项之后生效。退出码即错误级别。"},

    {1140, "档案文件：%s"},
    {1141, "名称"},
    {1142, "大小"},
    {1143, "压缩后"},
    {1144, "比率"},
    {1145, "日期"},
    {1146, "时间"},
    {1147, "属性"},
    {1148, "CRC"},
    {1149, "方式"},
    {1150, "固实"},
    {1151, "字典"},
    {1152, "<文件夹>"},
    {1153, "%s 个文件"},
    {1154, "注释："},
    {1155, "标志："},
    {1156, "固实档案文件"},
    {1157, "压缩卷"},
    {1158, "已锁定"},
    {1159, "恢复记录"},
    {1160, "自释放模块 %s 字节"},
    {1161, "是"},
    {1162, "否"},
    {1163, "旧格式 (QZA 1.40)"},
    {1170, "Kelpak %s 命令行档案管理程序"},
};

}  // namespace

StringTable::StringTable()
{
    for (const auto& [id, text] : kBuiltIn)
        texts_[id] = text;
    for (std::size_t i = 0; i < kUpdateTextCount; ++i)
        texts_[kUpdateTexts[i].first] = kUpdateTexts[i].second;
    for (std::size_t i = 0; i < kVolumeTextCount; ++i)
        texts_[kVolumeTexts[i].first] = kVolumeTexts[i].second;
    for (std::size_t i = 0; i < kWindowTextCount; ++i)
        texts_[kWindowTexts[i].first] = kWindowTexts[i].second;
    for (std::size_t i = 0; i < kFormatTextCount; ++i)
        texts_[kFormatTexts[i].first] = kFormatTexts[i].second;
    for (std::size_t i = 0; i < kRepairTextCount; ++i)
        texts_[kRepairTexts[i].first] = kRepairTexts[i].second;
}

void StringTable::load_language_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        int id = 0;
        bool ok = true;
        for (std::size_t i = 0; i < eq; ++i) {
            if (line[i] < '0' || line[i] > '9' || id > 100000) {
                ok = false;
                break;
            }
            id = id * 10 + (line[i] - '0');
        }
        if (!ok)
            continue;
        std::string text;
        for (std::size_t i = eq + 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
                text.push_back('\n');
                ++i;
            } else {
                text.push_back(line[i]);
            }
        }
        texts_[id] = text;
    }
}

std::string StringTable::text(int id) const
{
    const auto it = texts_.find(id);
    if (it != texts_.end())
        return it->second;
    std::string unknown = "#";
    unknown += std::to_string(id);
    return unknown;
}

std::string StringTable::format(int id, std::initializer_list<std::string_view> args) const
{
    return format_text(text(id), args);
}

std::string format_text(std::string_view text, std::initializer_list<std::string_view> args)
{
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        // Flags, width and length modifiers up to the conversion letter.
        std::size_t j = i + 1;
        while (j < text.size() && std::string_view("-+ #0123456789.lhzjt").find(text[j]) !=
                                      std::string_view::npos)
            ++j;
        if (j >= text.size()) {
            out.append(text.substr(i));
            break;
        }
        if (next != args.end())
            out.append(*next++);
        i = j;
    }
    return out;
}

}  // namespace archiver::command
