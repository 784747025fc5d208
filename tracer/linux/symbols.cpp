#include "tracer/linux/symbols.h"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdwelf.h>
#include <elfutils/libdwfl.h>
#include <gelf.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tessivo::tracer {

namespace {

constexpr int64_t MOST_ELF_BYTES = int64_t{1} << 30;  // a program or library, or its debug file

// The process whose files are being reported: the callbacks of elfutils
// carry no argument of the caller's own.
thread_local int32_t reporting_process = 0;
thread_local const std::vector<MappedFile>* reporting_files = nullptr;

// While elfutils may open files for one process (its debug files are looked
// for as they are first needed).
class Reporting {
public:
    Reporting(int32_t process_id, const std::vector<MappedFile>& files) {
        reporting_process = process_id;
        reporting_files = &files;
    }
    ~Reporting() {
        reporting_process = 0;
        reporting_files = nullptr;
    }
    Reporting(const Reporting&) = delete;
    Reporting& operator=(const Reporting&) = delete;
};

std::string without_deleted(std::string path) {
    static constexpr std::string_view DELETED = " (deleted)";
    if (path.ends_with(DELETED)) {
        path.resize(path.size() - DELETED.size());
    }
    return path;
}

const MappedFile* file_at(const std::vector<MappedFile>& files, uint64_t address) {
    for (const MappedFile& file : files) {
        if (address >= file.start && address < file.end) {
            return &file;
        }
    }
    return nullptr;
}

// Opens `path` if it is the file of that inode; -1 otherwise.
int open_same_file(const std::string& path, uint64_t inode) {
    const int descriptor = open_regular_file(path, MOST_ELF_BYTES);
    struct stat status {};
    if (descriptor >= 0 && (::fstat(descriptor, &status) != 0 || status.st_ino != inode)) {
        ::close(descriptor);  // replaced on disk: not what the process runs
        return -1;
    }
    return descriptor;
}

// The file the process maps at `base`: the mapping itself (map_files opens
// for root only), else the path in its root if it is still the same file (its
// inode), else its program through /proc/PID/exe, which a user may open for
// their own process even once the program was deleted; else nothing.
int find_elf(Dwfl_Module*, void**, const char*, Dwarf_Addr base, char** file_name, Elf** elf) {
    const MappedFile* file = reporting_files == nullptr ? nullptr : file_at(*reporting_files, base);
    if (file == nullptr) {
        return -1;
    }
    char mapping[96];
    std::snprintf(mapping, sizeof mapping, "/proc/%d/map_files/%" PRIx64 "-%" PRIx64, reporting_process, file->start,
                  file->end);
    const std::string process = "/proc/" + std::to_string(reporting_process);
    int descriptor = open_regular_file(mapping, MOST_ELF_BYTES);
    if (descriptor < 0) {
        descriptor = open_same_file(process + "/root" + without_deleted(file->path), file->inode);
    }
    if (descriptor < 0) {
        descriptor = open_same_file(process + "/exe", file->inode);
    }
    if (descriptor < 0) {
        return -1;
    }
    // Read, not mapped: a file cut short under the tracer then reads as an
    // error instead of killing it.
    *elf = elf_begin(descriptor, ELF_C_READ, nullptr);
    *file_name = strdup(without_deleted(file->path).c_str());
    return descriptor;
}

// A table-driven CRC-32 (the one .gnu_debuglink records).
uint32_t crc32_of(int descriptor) {
    static const std::array<uint32_t, 256> TABLE = [] {
        std::array<uint32_t, 256> table{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            }
            table[n] = c;
        }
        return table;
    }();
    uint32_t crc = 0xffffffffu;
    std::array<unsigned char, 65536> buffer{};
    off_t at = 0;
    ssize_t got = 0;
    while ((got = ::pread(descriptor, buffer.data(), buffer.size(), at)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            crc = TABLE[(crc ^ buffer[static_cast<std::size_t>(i)]) & 0xff] ^ (crc >> 8);
        }
        at += got;
    }
    return crc ^ 0xffffffffu;
}

// Whether a candidate debug file belongs to the module: the same build id,
// else (neither has one) the checksum its debug link names.
bool debug_file_fits(int descriptor, Dwfl_Module* module, GElf_Word link_crc, bool by_link) {
    const unsigned char* module_id = nullptr;
    GElf_Addr id_address = 0;
    const int module_id_size = dwfl_module_build_id(module, &module_id, &id_address);
    Elf* elf = elf_begin(descriptor, ELF_C_READ, nullptr);
    if (elf == nullptr) {
        return false;
    }
    // The file's id lies in the ELF's own data: compared before it is let go of.
    const void* file_id = nullptr;
    const ssize_t file_id_size = dwelf_elf_gnu_build_id(elf, &file_id);
    const bool both_have_ids = module_id_size > 0 && file_id_size > 0;
    const bool same_id = both_have_ids && module_id_size == file_id_size &&
                         std::memcmp(module_id, file_id, static_cast<std::size_t>(module_id_size)) == 0;
    elf_end(elf);
    if (both_have_ids) {
        return same_id;
    }
    return by_link && crc32_of(descriptor) == link_crc;
}

// Separate debug files where debuggers look for them (by build id under
// /usr/lib/debug, and by debug link beside the file, in its .debug/ and under
// /usr/lib/debug), in the process's root first, then in ours.
int find_debuginfo(Dwfl_Module* module, void**, const char*, Dwarf_Addr, const char* file_name,
                   const char* debuglink_file, GElf_Word debuglink_crc, char** debuginfo_file_name) {
    std::vector<std::pair<std::string, bool>> candidates;  // path, found by the debug link
    const std::string roots[] = {"/proc/" + std::to_string(reporting_process) + "/root", ""};
    const unsigned char* id = nullptr;
    GElf_Addr id_address = 0;
    const int id_size = dwfl_module_build_id(module, &id, &id_address);
    if (id_size > 1) {
        std::string hex;
        for (int at = 0; at < id_size; ++at) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", id[at]);
            hex += pair;
            if (at == 0) {
                hex += '/';
            }
        }
        for (const std::string& root : roots) {
            candidates.emplace_back(root + "/usr/lib/debug/.build-id/" + hex + ".debug", false);
        }
    }
    if (debuglink_file != nullptr && std::strchr(debuglink_file, '/') == nullptr && file_name != nullptr) {
        std::string directory = file_name;
        directory.resize(directory.rfind('/') == std::string::npos ? 0 : directory.rfind('/'));
        for (const std::string& root : roots) {
            for (const std::string& place : {directory + "/", directory + "/.debug/", "/usr/lib/debug" + directory + "/"}) {
                candidates.emplace_back(root + place + debuglink_file, true);
            }
        }
    }
    for (const auto& [path, by_link] : candidates) {
        const int descriptor = open_regular_file(path, MOST_ELF_BYTES);
        if (descriptor < 0) {
            continue;
        }
        if (debug_file_fits(descriptor, module, debuglink_crc, by_link)) {
            *debuginfo_file_name = strdup(path.c_str());
            return descriptor;
        }
        ::close(descriptor);
    }
    return -1;
}

const Dwfl_Callbacks CALLBACKS = {
    find_elf,
    find_debuginfo,
    nullptr,
    nullptr,
};

std::string demangled(const char* name) {
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || plain == nullptr) {
        return name;
    }
    std::string text = plain;
    std::free(plain);
    return text;
}

// Opens each module's file now, while the process still maps it.
int open_module(Dwfl_Module* module, void**, const char*, Dwarf_Addr, void*) {
    GElf_Addr bias = 0;
    dwfl_module_getelf(module, &bias);
    return DWARF_CB_OK;
}

// Whether a CFA rule is "the frame pointer register plus something".
bool cfa_on_frame_pointer(const Dwarf_Op* ops, std::size_t count) {
    static constexpr unsigned FRAME_POINTER = 6;  // %rbp in the DWARF numbering of x86-64
    return count == 1 && ((ops[0].atom == DW_OP_bregx && ops[0].number == FRAME_POINTER) ||
                          ops[0].atom == DW_OP_breg0 + FRAME_POINTER);
}

}  // namespace

int open_regular_file(const std::string& path, int64_t most_bytes) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        return -1;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > most_bytes) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

Symbols::Symbols(const std::string& maps_text, int32_t process_id) : process_id_(process_id) {
    elf_version(EV_CURRENT);
    dwfl_ = dwfl_begin(&CALLBACKS);
    report(maps_text);
}

Symbols::~Symbols() {
    if (dwfl_ != nullptr) {
        dwfl_end(dwfl_);
    }
}

void Symbols::report(const std::string& maps_text) {
    maps_text_ = maps_text;
    files_ = parse_mapped_files(maps_text);
    described_.clear();
    if (dwfl_ == nullptr) {
        return;
    }
    const Reporting scope(process_id_, files_);
    dwfl_report_begin(dwfl_);
    std::string text = maps_text;
    if (std::FILE* maps = fmemopen(text.data(), text.size(), "r")) {
        dwfl_linux_proc_maps_report(dwfl_, maps);
        std::fclose(maps);
    }
    dwfl_report_end(dwfl_, nullptr, nullptr);
    dwfl_getmodules(dwfl_, open_module, nullptr, 0);
}

void Symbols::update(const std::string& maps_text) {
    if (maps_text == maps_text_) {
        return;
    }
    // Only files count: anonymous memory comes and goes all the time.
    std::vector<MappedFile> fresh = parse_mapped_files(maps_text);
    bool same = fresh.size() == files_.size();
    for (std::size_t at = 0; same && at < fresh.size(); ++at) {
        same = fresh[at].start == files_[at].start && fresh[at].end == files_[at].end &&
               fresh[at].inode == files_[at].inode && fresh[at].path == files_[at].path;
    }
    if (!same) {
        report(maps_text);
    }
}

Frame Symbols::describe(uint64_t address, bool exact) {
    // Stacks share most of their frames: each is looked up once.
    const uint64_t key = address * 2 + (exact ? 1 : 0);
    if (const auto known = described_.find(key); known != described_.end()) {
        return known->second;
    }
    Frame& frame = described_[key];
    frame.address = address;
    if (const MappedFile* file = file_at(files_, address)) {
        frame.module = file->path;
        frame.offset = address - file->start + file->offset;
    }
    Dwfl_Module* module = dwfl_ == nullptr ? nullptr : dwfl_addrmodule(dwfl_, address);
    if (module == nullptr) {
        return frame;
    }
    const Reporting scope(process_id_, files_);
    // A return address follows its call: the call's own line is one byte back.
    const Dwarf_Addr call = exact ? address : address - 1;
    GElf_Off offset = 0;
    GElf_Sym symbol;
    if (const char* name = dwfl_module_addrinfo(module, call, &offset, &symbol, nullptr, nullptr, nullptr)) {
        frame.function = demangled(name);
    }
    if (Dwfl_Line* line = dwfl_module_getsrc(module, call)) {
        int number = 0;
        if (const char* source = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr)) {
            frame.file = source;
            frame.line = number;
        }
    }
    return frame;
}

bool Symbols::keeps_frame_pointer(uint64_t address) {
    if (const auto known = frame_pointer_.find(address); known != frame_pointer_.end()) {
        return known->second;
    }
    bool keeps = false;
    Dwfl_Module* module = dwfl_ == nullptr ? nullptr : dwfl_addrmodule(dwfl_, address);
    if (module != nullptr) {
        // The rule at the call (the byte before the return address): a
        // function that sets its frame pointer up late (after an early
        // return) has it set up by then.
        for (const bool from_eh_frame : {true, false}) {
            Dwarf_Addr bias = 0;
            Dwarf_CFI* cfi = from_eh_frame ? dwfl_module_eh_cfi(module, &bias) : dwfl_module_dwarf_cfi(module, &bias);
            Dwarf_Frame* frame = nullptr;
            if (cfi == nullptr || dwarf_cfi_addrframe(cfi, address - 1 - bias, &frame) != 0) {
                continue;
            }
            Dwarf_Op* ops = nullptr;
            std::size_t count = 0;
            keeps = dwarf_frame_cfa(frame, &ops, &count) == 0 && cfa_on_frame_pointer(ops, count);
            std::free(frame);
            break;
        }
    }
    frame_pointer_[address] = keeps;
    return keeps;
}

bool stop_pending() {
    sigset_t pending;
    if (::sigpending(&pending) != 0) {
        return false;
    }
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
           sigismember(&pending, SIGHUP) == 1;
}

void take_pending_stops() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&stops, signal_number);
    }
    const timespec now{};
    while (stop_pending() && ::sigtimedwait(&stops, nullptr, &now) > 0) {
    }
}

bool defines_function(const std::string& path, const char* name) {
    const int descriptor = open_regular_file(path, MOST_ELF_BYTES);
    if (descriptor < 0) {
        return false;
    }
    elf_version(EV_CURRENT);
    Elf* elf = elf_begin(descriptor, ELF_C_READ, nullptr);
    bool found = false;
    Elf_Scn* section = nullptr;
    while (elf != nullptr && !found && (section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr ||
            (header.sh_type != SHT_SYMTAB && header.sh_type != SHT_DYNSYM) || header.sh_entsize == 0) {
            continue;
        }
        Elf_Data* data = elf_getdata(section, nullptr);
        const std::size_t count = header.sh_size / header.sh_entsize;
        for (std::size_t at = 0; data != nullptr && at < count && !found; ++at) {
            GElf_Sym symbol;
            if (gelf_getsym(data, static_cast<int>(at), &symbol) == nullptr) {
                continue;
            }
            const char* symbol_name = elf_strptr(elf, header.sh_link, symbol.st_name);
            found = symbol.st_shndx != SHN_UNDEF && GELF_ST_TYPE(symbol.st_info) == STT_FUNC &&
                    symbol_name != nullptr && std::strcmp(symbol_name, name) == 0;
        }
    }
    if (elf != nullptr) {
        elf_end(elf);
    }
    ::close(descriptor);
    return found;
}

}  // namespace tessivo::tracer
