#include "tracer/linux/symbols.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <gelf.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tessivo::tracer {

namespace {

// Where separate debug files are looked for: beside the file, in .debug/,
// and under /usr/lib/debug (by build id too), as the debuggers do.
char* debuginfo_path = nullptr;

const Dwfl_Callbacks CALLBACKS = {
    dwfl_linux_proc_find_elf,
    dwfl_standard_find_debuginfo,
    nullptr,
    &debuginfo_path,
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

// The first bytes of a function with a frame pointer, as gcc and clang lay
// them out on x86-64: [endbr64] push %rbp; mov %rsp,%rbp.
bool starts_frame(const unsigned char* code, std::size_t size) {
    static constexpr std::array<unsigned char, 4> ENDBR64 = {0xf3, 0x0f, 0x1e, 0xfa};
    static constexpr std::array<unsigned char, 4> PUSH_MOV = {0x55, 0x48, 0x89, 0xe5};
    if (size >= 8 && std::memcmp(code, ENDBR64.data(), ENDBR64.size()) == 0) {
        code += ENDBR64.size();
        size -= ENDBR64.size();
    }
    return size >= PUSH_MOV.size() && std::memcmp(code, PUSH_MOV.data(), PUSH_MOV.size()) == 0;
}

// The bytes of a module's file at a link-time address; false when none holds it.
bool read_code(Elf* elf, GElf_Addr address, unsigned char* out, std::size_t size) {
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_PROGBITS ||
            (header.sh_flags & SHF_EXECINSTR) == 0 || address < header.sh_addr ||
            address + size > header.sh_addr + header.sh_size) {
            continue;
        }
        Elf_Data* data = elf_getdata(section, nullptr);
        const GElf_Addr at = address - header.sh_addr;
        if (data == nullptr || data->d_buf == nullptr || at + size > data->d_size) {
            return false;
        }
        std::memcpy(out, static_cast<const unsigned char*>(data->d_buf) + at, size);
        return true;
    }
    return false;
}

}  // namespace

Symbols::Symbols(const std::string& maps_text) : files_(parse_mapped_files(maps_text)) {
    dwfl_ = dwfl_begin(&CALLBACKS);
    if (dwfl_ == nullptr) {
        return;
    }
    dwfl_report_begin(dwfl_);
    std::string text = maps_text;
    if (std::FILE* maps = fmemopen(text.data(), text.size(), "r")) {
        dwfl_linux_proc_maps_report(dwfl_, maps);
        std::fclose(maps);
    }
    dwfl_report_end(dwfl_, nullptr, nullptr);
}

Symbols::~Symbols() {
    if (dwfl_ != nullptr) {
        dwfl_end(dwfl_);
    }
}

Frame Symbols::describe(uint64_t address) {
    Frame frame;
    frame.address = address;
    for (const MappedFile& file : files_) {
        if (address >= file.start && address < file.end) {
            frame.module = file.path;
            frame.offset = address - file.start + file.offset;
            break;
        }
    }
    Dwfl_Module* module = dwfl_ == nullptr ? nullptr : dwfl_addrmodule(dwfl_, address);
    if (module == nullptr) {
        return frame;
    }
    // A return address follows its call: the call's own line is one byte back.
    const Dwarf_Addr call = address - 1;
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
    Dwfl_Module* module = dwfl_ == nullptr ? nullptr : dwfl_addrmodule(dwfl_, address);
    if (module == nullptr) {
        return false;
    }
    GElf_Off offset = 0;
    GElf_Sym symbol;
    if (dwfl_module_addrinfo(module, address - 1, &offset, &symbol, nullptr, nullptr, nullptr) == nullptr) {
        return false;
    }
    const uint64_t start = address - 1 - offset;
    if (const auto known = frame_pointer_.find(start); known != frame_pointer_.end()) {
        return known->second;
    }
    GElf_Addr bias = 0;
    Elf* elf = dwfl_module_getelf(module, &bias);
    std::array<unsigned char, 8> code{};
    const bool keeps = elf != nullptr && read_code(elf, start - bias, code.data(), code.size()) &&
                       starts_frame(code.data(), code.size());
    frame_pointer_[start] = keeps;
    return keeps;
}

bool defines_function(const std::string& path, const char* name) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
