/*
 * Finds each stack of the --where JSON report by text search rather than by parsing: stacks_of
 * cuts the text at each {"kind": opening and fills one TracedStack from that span. number_after
 * and string_after read the value after a quoted key. number_after has no end bound, so callers
 * use its result only when the key lies inside the span they mean.
 */
#pragma once
// Enough of a reader for the --where JSON report's own fixed layout: one
// object per stack, its kind and figures first, its frames inside it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tessivo::testing {

// What the JSON report says of one call stack.
struct TracedStack {
    std::string kind;
    uint64_t live_bytes = 0;
    uint64_t live_blocks = 0;
    uint64_t live_count = 0;
    std::vector<std::string> functions;  // innermost first; "" where no symbol covers it
    std::vector<std::string> modules;
    std::string first_file;
    int line = 0;
};

// Skips the quote, key, quote and colon (key.size() + 3 characters). Gives 0 when the key is
// absent after `from` or when no number follows it.
inline uint64_t number_after(const std::string& text, const std::string& key, std::size_t from = 0) {
    const std::size_t at = text.find("\"" + key + "\":", from);
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + key.size() + 3, nullptr, 10);
}

inline std::string string_after(const std::string& text, const std::string& key, std::size_t from, std::size_t to) {
    const std::size_t at = text.find("\"" + key + "\":\"", from);
    if (at == std::string::npos || at > to) {
        return {};
    }
    const std::size_t start = at + key.size() + 4;
    return text.substr(start, text.find('"', start) - start);
}

// The stacks of a JSON report, in its order.
inline std::vector<TracedStack> stacks_of(const std::string& json) {
    std::vector<TracedStack> stacks;
    static const std::string OPENING = "{\"kind\":";
    std::size_t at = json.find(OPENING);
    while (at != std::string::npos) {
        const std::size_t next = json.find(OPENING, at + 1);
        const std::size_t end = next == std::string::npos ? json.size() : next;
        const std::size_t frames_at = json.find("\"frames\":", at);
        TracedStack stack;
        // For {"kind":"leak" the key starts at at + 1 and the value at at + 9, so the bound at + 8
        // admits only the opening's own key.
        stack.kind = string_after(json, "kind", at, at + 8);
        // A figure is taken only when its key comes before this stack's "frames"; otherwise a
        // later stack's figure would be read.
        if (json.find("\"live_bytes\":", at) < frames_at) {
            stack.live_bytes = number_after(json, "live_bytes", at);
        }
        if (json.find("\"live_blocks\":", at) < frames_at) {
            stack.live_blocks = number_after(json, "live_blocks", at);
        }
        if (json.find("\"live_count\":", at) < frames_at) {
            stack.live_count = number_after(json, "live_count", at);
        }
        for (std::size_t frame = json.find("{\"function\":", at); frame < end;
             frame = json.find("{\"function\":", frame + 1)) {
            const std::size_t frame_end = json.find('}', frame);
            // The bound frame + 12 accepts "function" only as the frame's first key with a string
            // value, else "". This keeps functions and modules at one entry per frame.
            stack.functions.push_back(string_after(json, "function", frame, frame + 12));
            stack.modules.push_back(string_after(json, "module", frame, frame_end));
            if (stack.functions.size() == 1) {
                stack.first_file = string_after(json, "file", frame, frame_end);
                stack.line = static_cast<int>(number_after(json, "line", frame));
            }
        }
        stacks.push_back(std::move(stack));
        at = next;
    }
    return stacks;
}

}  // namespace tessivo::testing
