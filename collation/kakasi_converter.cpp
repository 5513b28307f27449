// SPDX-License-Identifier: GPL-3.0-or-later
#include "collation/kakasi_converter.h"

#include <dlfcn.h>
#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "collation/kakasi_output.h"

namespace velmora {

namespace {

using GetoptArgvFn = int (*)(int, char**);
using DoFn = char* (*)(char*);
using FreeFn = int (*)(char*);

// KAKASI keeps its options, dictionary handle and buffers in the library's
// own globals, so the lock that guards them has to be process-wide too, or two
// converters would race on the same state. The library is set up once and
// never unloaded: unloading would drop its buffers on the floor, and a second
// set-up buys nothing.
struct LibraryState {
    std::mutex mutex;
    std::vector<void*> configured;  // dlopen handles already given their options
};

LibraryState& library_state() {
    static LibraryState state;
    return state;
}

// Where the library will look for a dictionary: it exits the process when
// the file cannot be opened, so we look first, the same way it does.
std::string dictionary_path(const char* path_var, const char* var, const char* fallback) {
    if (const char* p = std::getenv(path_var)) return p;
    if (const char* p = std::getenv(var)) return p;
    return fallback;
}

bool is_readable_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Converts as much of `in` as the target encoding can hold; stops silently
// at the first character it lacks or at ill-formed input.
std::string convert_prefix(iconv_t cd, const std::string& in) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    while (src_left > 0) {
        const size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
        if (r != static_cast<size_t>(-1)) break;
        if (errno != E2BIG) break;  // EILSEQ / EINVAL: keep what came before
        const size_t used = out.size() - dst_left;
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dst_left = out.size() - used;
    }
    out.resize(out.size() - dst_left);
    return out;
}

class DlKakasiConverter final : public KakasiConverter {
public:
    DlKakasiConverter(void* handle, DoFn do_fn, FreeFn free_fn, iconv_t to_euc, iconv_t from_euc)
        : handle_(handle), do_(do_fn), free_(free_fn), to_euc_(to_euc), from_euc_(from_euc) {}

    ~DlKakasiConverter() override {
        {
            std::lock_guard lock(library_state().mutex);
            iconv_close(to_euc_);
            iconv_close(from_euc_);
        }
        dlclose(handle_);  // RTLD_NODELETE: only drops our reference
    }

    std::optional<std::string> first_segment_reading(const std::string& text) const override {
        std::lock_guard lock(library_state().mutex);
        try {
            const std::string input = kakasi_input_prefix(convert_prefix(to_euc_, text));
            if (input.empty()) return std::nullopt;
            const auto first_out = run(input.substr(0, first_euc_jp_char_length(input)));
            if (!first_out) return std::nullopt;
            const auto full_out = run(input);
            if (!full_out) return std::nullopt;
            return parse_first_segment_reading(*first_out, *full_out);
        } catch (...) {
            return std::nullopt;
        }
    }

private:
    // One KAKASI call on EUC-JP text, its output back in UTF-8. Lock held.
    std::optional<std::string> run(const std::string& euc) const {
        std::vector<char> buf(euc.begin(), euc.end());
        buf.push_back('\0');
        char* out = do_(buf.data());
        if (!out) return std::nullopt;
        std::string euc_out(out);
        free_(out);
        return convert_prefix(from_euc_, euc_out);
    }

    void* handle_;
    DoFn do_;
    FreeFn free_;
    iconv_t to_euc_;
    iconv_t from_euc_;
};

}  // namespace

std::unique_ptr<KakasiConverter> KakasiConverter::create() { return create("libkakasi.so.2"); }

std::unique_ptr<KakasiConverter> KakasiConverter::create(const std::string& library_name) {
    if (!is_readable_file(dictionary_path("KANWADICTPATH", "KANWADICT", "/usr/share/kakasi/kanwadict")) ||
        !is_readable_file(dictionary_path("ITAIJIDICTPATH", "ITAIJIDICT", "/usr/share/kakasi/itaijidict"))) {
        return nullptr;
    }

    void* handle = dlopen(library_name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) return nullptr;
    auto getopt_fn = reinterpret_cast<GetoptArgvFn>(dlsym(handle, "kakasi_getopt_argv"));
    auto do_fn = reinterpret_cast<DoFn>(dlsym(handle, "kakasi_do"));
    auto free_fn = reinterpret_cast<FreeFn>(dlsym(handle, "kakasi_free"));
    if (!getopt_fn || !do_fn || !free_fn) {
        dlclose(handle);
        return nullptr;
    }

    iconv_t to_euc = iconv_open("EUC-JP", "UTF-8");
    iconv_t from_euc = iconv_open("UTF-8", "EUC-JP");
    if (to_euc == reinterpret_cast<iconv_t>(-1) || from_euc == reinterpret_cast<iconv_t>(-1)) {
        if (to_euc != reinterpret_cast<iconv_t>(-1)) iconv_close(to_euc);
        if (from_euc != reinterpret_cast<iconv_t>(-1)) iconv_close(from_euc);
        dlclose(handle);
        return nullptr;
    }

    auto& state = library_state();
    std::lock_guard lock(state.mutex);
    if (std::find(state.configured.begin(), state.configured.end(), handle) == state.configured.end()) {
        // Kanji and katakana (full and half width) to hiragana, furigana
        // output so that the first word's reading can be told apart. Through
        // the library, UTF-8 in and out gives empty text; EUC-JP works. The
        // library may keep pointers into argv, so it lives for the process.
        static char arg0[] = "kakasi", arg1[] = "-JH", arg2[] = "-KH", arg3[] = "-kH", arg4[] = "-f",
                    arg5[] = "-ieuc", arg6[] = "-oeuc";
        static char* argv[] = {arg0, arg1, arg2, arg3, arg4, arg5, arg6, nullptr};
        if (getopt_fn(7, argv) != 0) {
            iconv_close(to_euc);
            iconv_close(from_euc);
            dlclose(handle);
            return nullptr;
        }
        state.configured.push_back(handle);
    }
    return std::make_unique<DlKakasiConverter>(handle, do_fn, free_fn, to_euc, from_euc);
}

}  // namespace velmora
