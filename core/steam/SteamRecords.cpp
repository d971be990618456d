#include "steam/SteamRecords.h"

#include <utility>

#include "NumberFormat.h"
#include "TextChecks.h"

namespace steam {
namespace {

using qde::EqualsIgnoringAsciiCase;
using qde::IsValidUtf8;

// Steam's records go three blocks deep (libraryfolders > "1" > "apps"); a text
// nested deeper than this is not one of them, and the reader's recursion stays small.
constexpr int kMaxDepth = 32;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// Reads a whole KeyValues text in one pass, each byte looked at once, and tells
// a visitor what it meets on the way: a block opened under a key, the block's
// end, a key with its value. The top is level 1; the keys of a block opened at
// level n are at level n + 1. Nothing is kept: the visitor takes what it needs,
// so memory stays at what it takes. Any fault of form (an unterminated string,
// a brace too many or too few, a block without a key, nesting beyond kMaxDepth,
// a control byte outside a string) makes Read false, and then the whole text
// counts for nothing: a half-written record is not trusted.
//
// Steam quotes everything it writes; a bare token (up to white space, a quote
// or a brace) is still read as a string, without escapes, as KeyValues
// readers do. A byte order mark at the start is passed over.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {
        constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
        if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) at_ = kByteOrderMark.size();
    }

    template <typename Visitor>
    bool Read(Visitor& visitor) {
        return ReadBlock(visitor, 1);
    }

private:
    enum class Token { String, Open, Close, End, Bad };

    // The keys of one block up to its closing brace (at the top: up to the end).
    template <typename Visitor>
    bool ReadBlock(Visitor& visitor, int level) {
        for (;;) {
            switch (Next(key_)) {
                case Token::End: return level == 1;
                case Token::Close: return level > 1;
                case Token::Open:
                case Token::Bad: return false;
                case Token::String: break;
            }
            switch (Next(value_)) {
                case Token::String: visitor.Value(level, key_, value_); break;
                case Token::Open:
                    if (level > kMaxDepth) return false;
                    visitor.Open(level, key_);
                    if (!ReadBlock(visitor, level + 1)) return false;
                    visitor.Close(level);
                    break;
                default: return false;
            }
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
    // Reused for every key and value: a record of many keys allocates for none of them.
    std::string key_, value_;
};

// Whether the reader is inside a record's root: the first top-level block of
// that name (a later one of the same name is not looked at).
class Root {
public:
    explicit Root(std::string_view name) : name_(name) {}
    void Open(int level, std::string_view key) {
        if (level == 1 && !seen_ && EqualsIgnoringAsciiCase(key, name_)) seen_ = inside_ = true;
    }
    void Close(int level) {
        if (level == 1) inside_ = false;
    }
    bool Inside() const { return inside_; }

private:
    std::string_view name_;
    bool seen_ = false, inside_ = false;
};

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
    // Under the root, one library a numeric key: "1" "<path>" before 2021,
    // "1" { "path" "<path>" "label" ... } since (its first "path" counts).
    struct Visitor {
        Root root{"libraryfolders"};
        bool inLibrary = false, pathTaken = false;
        std::vector<std::string> folders;

        void Open(int level, const std::string& key) {
            root.Open(level, key);
            if (level == 2 && root.Inside()) {
                inLibrary = IsNumber(key);
                pathTaken = false;
            }
        }
        void Close(int level) { root.Close(level); }
        void Value(int level, const std::string& key, const std::string& value) {
            if (!root.Inside()) return;
            if (level == 2 && IsNumber(key)) {
                Take(value);
            } else if (level == 3 && inLibrary && !pathTaken && EqualsIgnoringAsciiCase(key, "path")) {
                pathTaken = true;
                Take(value);
            }
        }
        void Take(const std::string& path) {
            if (IsUsablePath(path)) folders.push_back(path);
        }
    } visitor;
    if (text.size() > kMaxRecordBytes || !Reader(text).Read(visitor)) return {};
    return std::move(visitor.folders);
}

std::optional<std::string> InstallDir(std::string_view text) {
    struct Visitor {
        Root root{"AppState"};
        std::optional<std::string> name;  // the first "installdir" of the root

        void Open(int level, const std::string& key) { root.Open(level, key); }
        void Close(int level) { root.Close(level); }
        void Value(int level, const std::string& key, const std::string& value) {
            if (level == 2 && root.Inside() && !name && EqualsIgnoringAsciiCase(key, "installdir")) name = value;
        }
    } visitor;
    if (text.size() > kMaxRecordBytes || !Reader(text).Read(visitor)) return std::nullopt;
    if (!visitor.name || !IsPlainFolderName(*visitor.name)) return std::nullopt;
    return visitor.name;
}

bool InstallIncomplete(std::string_view text) {
    struct Visitor {
        Root root{"AppState"};
        std::optional<std::string> flags;  // the first "StateFlags" of the root

        void Open(int level, const std::string& key) { root.Open(level, key); }
        void Close(int level) { root.Close(level); }
        void Value(int level, const std::string& key, const std::string& value) {
            if (level == 2 && root.Inside() && !flags && EqualsIgnoringAsciiCase(key, "StateFlags")) flags = value;
        }
    } visitor;
    if (text.size() > kMaxRecordBytes || !Reader(text).Read(visitor)) return false;
    // Steam writes a decimal number; anything longer than ten digits is not one of its bit sets.
    if (!visitor.flags || visitor.flags->size() > 10) return false;
    const auto number = qde::DecimalValue(std::string_view(*visitor.flags));
    if (!number) return false;
    const unsigned long long flags = *number;
    constexpr unsigned long long kFullyInstalled = 4;
    constexpr unsigned long long kUnderWay = 1 | 2 | 256 | 512 | 1024 | 2048;
    return !(flags & kFullyInstalled) || (flags & kUnderWay) != 0;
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
