#include "steam/SteamRecords.h"

#include <utility>

#include "TextChecks.h"

namespace steam {
namespace {

using qde::EqualsIgnoringAsciiCase;
using qde::IsValidUtf8;

// Steam's records go three blocks deep (libraryfolders > "1" > "apps"); a text
// nested deeper than this is not one of them, and the reader's recursion stays small.
constexpr int kMaxDepth = 32;

// One key of a KeyValues text: it holds either a value or a block of keys.
struct Node {
    std::string key;
    std::string value;
    bool block = false;
    std::vector<Node> children;
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// Reads a whole KeyValues text in one pass, each byte looked at once. Any
// fault of form (an unterminated string, a brace too many or too few, a block
// without a key, nesting beyond kMaxDepth, a control byte outside a string)
// makes the whole text unreadable: a half-written record is not trusted.
//
// Steam quotes everything it writes; a bare token (up to white space, a quote
// or a brace) is still read as a string, without escapes, as Valve's own
// reader does.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<std::vector<Node>> ReadAll() {
        std::vector<Node> top;
        if (!ReadBlock(top, 0)) return std::nullopt;
        return top;
    }

private:
    enum class Token { String, Open, Close, End, Bad };

    // The keys of one block up to its closing brace (at depth 0: up to the end).
    bool ReadBlock(std::vector<Node>& into, int depth) {
        std::string key;
        for (;;) {
            switch (Next(key)) {
                case Token::End: return depth == 0;
                case Token::Close: return depth > 0;
                case Token::Open:
                case Token::Bad: return false;
                case Token::String: break;
            }
            Node node;
            node.key = std::move(key);
            switch (Next(node.value)) {
                case Token::String: break;
                case Token::Open:
                    if (depth == kMaxDepth) return false;
                    node.block = true;
                    if (!ReadBlock(node.children, depth + 1)) return false;
                    break;
                default: return false;
            }
            into.push_back(std::move(node));
        }
    }

    Token Next(std::string& text) {
        SkipSpaceAndComments();
        if (at_ == text_.size()) return Token::End;
        switch (text_[at_]) {
            case '{': ++at_; return Token::Open;
            case '}': ++at_; return Token::Close;
            case '"': return Quoted(text);
            default: return Bare(text);
        }
    }

    void SkipSpaceAndComments() {
        while (at_ < text_.size()) {
            if (IsSpace(text_[at_])) {
                ++at_;
            } else if (text_.compare(at_, 2, "//") == 0) {
                at_ = text_.find('\n', at_);
                if (at_ == std::string_view::npos) at_ = text_.size();
            } else {
                break;
            }
        }
    }

    // A quoted string with the escapes \\ \" \n \t resolved; a backslash before
    // any other character stays as written (a path someone wrote with single
    // backslashes comes through).
    Token Quoted(std::string& text) {
        text.clear();
        ++at_;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return Token::String;
            if (c != '\\' || at_ == text_.size()) {
                text += c;
                continue;
            }
            const char escaped = text_[at_++];
            switch (escaped) {
                case '\\': text += '\\'; break;
                case '"': text += '"'; break;
                case 'n': text += '\n'; break;
                case 't': text += '\t'; break;
                default: text += '\\'; text += escaped;
            }
        }
        return Token::Bad;
    }

    Token Bare(std::string& text) {
        const std::size_t start = at_;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (IsSpace(c) || c == '"' || c == '{' || c == '}') break;
            if (IsControl(c)) return Token::Bad;
            ++at_;
        }
        text.assign(text_.substr(start, at_ - start));
        return Token::String;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// The first top-level block named `name` of a record, when the whole record reads.
std::optional<Node> ReadRoot(std::string_view text, std::string_view name) {
    if (text.size() > kMaxRecordBytes) return std::nullopt;
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    std::optional<std::vector<Node>> top = Reader(text).ReadAll();
    if (!top) return std::nullopt;
    for (Node& node : *top) {
        if (node.block && EqualsIgnoringAsciiCase(node.key, name)) return std::move(node);
    }
    return std::nullopt;
}

// The first value (not block) of a block under `key`.
const std::string* FindValue(const std::vector<Node>& children, std::string_view key) {
    for (const Node& child : children) {
        if (!child.block && EqualsIgnoringAsciiCase(child.key, key)) return &child.value;
    }
    return nullptr;
}

bool IsNumber(std::string_view key) {
    if (key.empty()) return false;
    for (const char c : key) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool HasControl(std::string_view text) {
    for (const char c : text) {
        if (IsControl(c)) return true;
    }
    return false;
}

// A library path as the file gives it: text a file name can hold.
bool IsUsablePath(std::string_view path) {
    return !path.empty() && IsValidUtf8(path) && !HasControl(path);
}

// One folder name inside steamapps/common and nothing else. Windows drops the
// dots and spaces at a name's end, so "..." or ". ." would stand for "." or "..".
bool IsPlainFolderName(std::string_view name) {
    return IsUsablePath(name) && name.find_first_of("/\\:") == std::string_view::npos &&
           name.find_first_not_of(". ") != std::string_view::npos;
}

}  // namespace

std::vector<std::string> LibraryFolders(std::string_view text) {
    std::vector<std::string> folders;
    const std::optional<Node> root = ReadRoot(text, "libraryfolders");
    if (!root) return folders;
    for (const Node& entry : root->children) {
        if (!IsNumber(entry.key)) continue;
        // The old format gives the path as the value, the new one inside a block.
        const std::string* path = entry.block ? FindValue(entry.children, "path") : &entry.value;
        if (path && IsUsablePath(*path)) folders.push_back(*path);
    }
    return folders;
}

std::optional<std::string> InstallDir(std::string_view text) {
    const std::optional<Node> root = ReadRoot(text, "AppState");
    if (!root) return std::nullopt;
    const std::string* name = FindValue(root->children, "installdir");
    if (!name || !IsPlainFolderName(*name)) return std::nullopt;
    return *name;
}

PathKind KindOf(std::string_view path) {
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    if (!path.empty() && path[0] == '/') return PathKind::Unix;
    const bool driveLetter =
        path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (driveLetter && path[1] == ':' && isSeparator(path[2])) return PathKind::Windows;
    // \\server\share, and also \\?\ and \\.\ forms.
    if (path.size() >= 3 && path[0] == '\\' && path[1] == '\\' && !isSeparator(path[2])) return PathKind::Windows;
    return PathKind::Relative;
}

}  // namespace steam
