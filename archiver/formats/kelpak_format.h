/* The interface between Kelpak and its format modules: the one header a module author includes.
 *
 * A format module is a shared object named "<anything>.fmt" in the folder "Formats" beside the
 * Kelpak program. It describes one archive format (extensions and signatures) and lists, tests
 * and extracts its archives; it only reads them (adding, deleting and repairing are never asked
 * of it). Everything that touches the user or the file system goes through Kelpak: the module
 * never opens a file for writing. It hands each member's data to the extraction record below,
 * and Kelpak decides whether the member is selected, where it goes (inside the destination,
 * never through a symbolic link, never outside it whatever the member's name), whether an
 * existing file is replaced, and writes it to a temporary file that takes the final name only
 * when it is complete and good. Progress, questions and messages are Kelpak's own too.
 *
 * Exports, looked up by name with C linkage (build with -fvisibility=hidden and mark these):
 *
 *   int  Prepare(const KelpakCallbacks *callbacks, KelpakFormatInfo *info);    required
 *   int  Open(const char *archive, const unsigned char *head, size_t count);   required
 *   void Close(void);
 *   int  GetListItem(KelpakListItem *item);
 *   int  Extract(const KelpakExtract *record);
 *   int  GetComment(const char *archive, char *buffer, size_t size);
 *
 * Prepare is called once when the module is loaded: keep the callback table (it stays valid
 * while the module is loaded) and fill the description; nonzero means ready. Kelpak keeps the
 * description in its settings with the module file's modification time, so an unchanged module
 * is not loaded at all until an archive needs it.
 *
 * Open identifies an archive from its name and its first bytes (up to 128 KB): nonzero accepts
 * it, and bit 1 of the result is kept as a flag of the format for the file list. A module that
 * accepts an archive makes it its current one: GetListItem, Extract and GetComment then work on
 * it until Close (or the next Open). Kelpak first asks Open in a child process, so a module that
 * crashes or hangs there is dropped without taking the command down; only an Open that answered
 * there is repeated in Kelpak itself.
 *
 * GetListItem fills `item` with the next member of the current archive: 1 for a member, 0 at
 * the end, negative when the archive cannot be read further (report why with `report`).
 *
 * Extract walks the members of the current archive once, in order, and for each member calls
 * record->begin_entry; when that answers KELPAK_ENTRY_DATA it hands over the member's data with
 * record->write_data and ends with record->end_entry. Nonzero means the archive was read to its
 * end; zero that it was not (say why with `report`).
 *
 * GetComment fills `buffer` (size bytes, 32,768) with the archive comment, NUL-terminated;
 * nonzero means a comment was delivered.
 *
 * Strings are UTF-8. Member names use "/" or "\" between folders; Kelpak cleans them itself
 * (drives, absolute paths and ".." parts are dropped), so hand them over as stored. Every
 * callback returns; none of them unwinds through the module.
 */
#ifndef KELPAK_FORMAT_H
#define KELPAK_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The description: 128 bytes, filled by Prepare. */
enum {
    KELPAK_INFO_SIZE = 128,
    KELPAK_SIGNATURE_CODES = 40,   /* 80 bytes of 16-bit codes */
    KELPAK_EXTENSIONS_SIZE = 44,
    /* Signature codes: 0..255 a byte that must match; */
    KELPAK_SIG_NEXT = 256,         /* ends a pattern and starts the next */
    KELPAK_SIG_ANY = 257,          /* matches any byte */
    KELPAK_SIG_END = 258           /* ends the list */
};

typedef struct KelpakFormatInfo {
    uint32_t size;                                 /* 128, set by Kelpak before Prepare */
    uint16_t signatures[KELPAK_SIGNATURE_CODES];   /* patterns searched at every offset */
    char extensions[KELPAK_EXTENSIONS_SIZE];       /* "tar|tgz|t##": "|" between extensions,
                                                      "#" any digit; without regard to case;
                                                      NUL-terminated when shorter */
} KelpakFormatInfo;

/* Kinds for show_status. */
enum { KELPAK_STATUS_EXTRACTING = 0, KELPAK_STATUS_TESTING = 1, KELPAK_STATUS_SKIPPING = 2 };

/* Codes for report (the low 16 bits; with KELPAK_REPORT_SYSTEM_ERROR set, the text of the
 * system's last error, errno, follows the message). */
enum {
    KELPAK_REPORT_CRC = 0,               /* "CRC 失败于 %s。文件被破坏" */
    KELPAK_REPORT_CANNOT_OPEN = 1,       /* "不能打开 %s" */
    KELPAK_REPORT_NOT_FIRST_VOLUME = 2,  /* "这个文件不是第一个压缩卷" */
    KELPAK_REPORT_COMMENT_BROKEN = 3,    /* "档案文件注释被破坏" */
    KELPAK_REPORT_ARCHIVE_BROKEN = 4,    /* "档案文件被破坏"; a non-empty text replaces the
                                            archive name shown */
    KELPAK_REPORT_NO_MEMORY = 5,         /* "没有足够的内存" */
    KELPAK_REPORT_READ_ERROR = 6,        /* "读取错误" */
    KELPAK_REPORT_WRITE_ERROR = 7,       /* "写入错误。磁盘大概已满" */
    KELPAK_REPORT_UNKNOWN_METHOD = 8,    /* "未知方式于 %s" */
    KELPAK_REPORT_ENCRYPTED = 9,         /* "被加密的文件 %s。加密功能不被此类型的档案文件支持" */
    KELPAK_REPORT_CANNOT_CREATE = 10,    /* "不能创建 %s" */
    KELPAK_REPORT_CANNOT_FIND = 11,      /* "不能找到 %s" */
    KELPAK_REPORT_CANNOT_RUN = 12,       /* "不能执行“%s”" */
    KELPAK_REPORT_SYSTEM_ERROR = (int)0x80000000u
};

/* The callback table handed to Prepare: its size, then 14 entry points in this order. */
typedef struct KelpakCallbacks {
    uint32_t size;   /* sizeof(KelpakCallbacks) */
    /* 1: whether the member `name` is selected by the command's file arguments and -x. */
    int (*is_selected)(const char *name);
    /* 2: creates the missing folders of `file_name` (not its last part) inside the
     *    destination; nonzero on success. begin_entry does this itself. */
    int (*create_path)(const char *file_name);
    /* 3: CRC-32 update of the raw register (start with 0xFFFFFFFF, complement at the end). */
    uint32_t (*crc32)(uint32_t crc, const void *data, size_t count);
    /* 4, 5: asks whether the existing `file_name` in the destination may be replaced
     *    (5 shows the member's size and MS-DOS time): 'Y', 'N' or 'C' (cancel). The file is
     *    replaced only when the new one is complete. begin_entry asks this itself. */
    int (*ask_overwrite)(const char *file_name);
    int (*ask_replace)(const char *file_name, uint64_t size, uint32_t dos_time);
    /* 6: nonzero when the user asked to cancel: stop and return. */
    int (*check_cancel)(void);
    /* 7: asks for the command to be cancelled. */
    void (*cancel)(void);
    /* 8: the operation line: KELPAK_STATUS_* with the member's name. */
    void (*show_status)(int kind, const char *name);
    /* 9, 10: the current member's progress and the whole archive's. */
    void (*entry_progress)(uint64_t done, uint64_t total);
    void (*total_progress)(uint64_t done, uint64_t total);
    /* 11: a message for the error list: KELPAK_REPORT_* with the text for its "%s". */
    void (*report)(int32_t code, const char *text);
    /* 12: the part of `path` after its last folder separator (a pointer into `path`). */
    const char *(*name_part)(const char *path);
    /* 13: the next volume `file_name`: nonzero when it is there to be read. */
    int (*ask_volume)(const char *file_name);
    /* 14: seconds since 1970 to an MS-DOS date and time, in local time when `local`. */
    uint32_t (*time_to_dos)(int64_t seconds, int local);
} KelpakCallbacks;

/* One member, for GetListItem and begin_entry. */
enum {
    KELPAK_ITEM_FOLDER = 1,     /* a folder: no data */
    KELPAK_ITEM_ENCRYPTED = 2,
    KELPAK_ITEM_HAS_CRC = 4,    /* `crc32` holds the member's CRC-32: Kelpak checks the data */
    KELPAK_ITEM_LINK = 8        /* a symbolic or hard link: listed, never extracted */
};

typedef struct KelpakListItem {
    uint32_t size;              /* sizeof(KelpakListItem), set by the caller */
    uint32_t flags;             /* KELPAK_ITEM_* */
    char name[1024];            /* UTF-8, NUL-terminated */
    uint64_t unpacked_size;     /* UINT64_MAX: not known before the data is read */
    uint64_t packed_size;
    int64_t mtime;              /* seconds since 1970 */
    uint32_t mode;              /* permission bits (0644); 0: the usual ones */
    uint32_t crc32;             /* with KELPAK_ITEM_HAS_CRC */
    uint8_t method[16];         /* shown by "v": "gzip", "stored" */
} KelpakListItem;

/* What begin_entry answers. */
enum {
    KELPAK_ENTRY_SKIP = 0,      /* not wanted: go on with the next member */
    KELPAK_ENTRY_DATA = 1,      /* hand over the data, then call end_entry */
    KELPAK_ENTRY_STOP = -1      /* cancelled or fatal: return from Extract */
};

/* The extraction record handed to Extract. */
typedef struct KelpakExtract {
    uint32_t size;              /* sizeof(KelpakExtract) */
    const char *archive;        /* the archive's name */
    int testing;                /* nonzero: the data is checked, nothing is written */
    void *context;              /* pass it back unchanged */
    int (*begin_entry)(void *context, const KelpakListItem *item);
    /* nonzero: go on; zero: stop handing over this member's data (end it with end_entry). */
    int (*write_data)(void *context, const void *data, size_t count);
    /* `ok` zero: the module found the data damaged (and said so with report). */
    void (*end_entry)(void *context, int ok);
} KelpakExtract;

typedef int (*KelpakPrepareFn)(const KelpakCallbacks *callbacks, KelpakFormatInfo *info);
typedef int (*KelpakOpenFn)(const char *archive, const unsigned char *head, size_t count);
typedef void (*KelpakCloseFn)(void);
typedef int (*KelpakGetListItemFn)(KelpakListItem *item);
typedef int (*KelpakExtractFn)(const KelpakExtract *record);
typedef int (*KelpakGetCommentFn)(const char *archive, char *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* KELPAK_FORMAT_H */
