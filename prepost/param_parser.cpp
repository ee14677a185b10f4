// Pure text handling: no system calls, so it builds natively for fuzzing.
#include "prepost/param_parser.h"

namespace {
constexpr char kSeparator = ' ';  // only the space separates; tabs and line breaks do not
constexpr char kQuote = '"';
constexpr char kKeywordMark = '/';

const char* const kPrePostKeywords[] = {"remv", "mdiwc", "mdiwcalt", "mdiwn", "app", "rk", "rsk", "rv", "exeapp"};
}  // namespace

Utf8String ReadToken(const Utf8String& input, int64_t& position)
{
    Utf8String token;
    if (position < 0)
        return token;
    size_t i = static_cast<size_t>(position);
    while (i < input.size() && input[i] == kSeparator)
        ++i;
    bool quoted = false;
    while (i < input.size()) {
        const char c = input[i];
        if (c == kQuote) {
            quoted = !quoted;
            ++i;
            continue;
        }
        if (c == kSeparator && !quoted)
            break;
        token += c;
        ++i;
    }
    while (i < input.size() && input[i] == kSeparator)
        ++i;
    position = i < input.size() ? static_cast<int64_t>(i) : -1;
    return token;
}

bool IsSevenBitAscii(const Utf8String& text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) & 0x80)
            return false;
    return true;
}

void CParamParser::InitKeywords()
{
    if (keywords_.empty())
        keywords_.emplace("err", 0);
}

void CParamParser::Parse(const Utf8String& input, ParamParseObserver* observer)
{
    InitKeywords();
    int64_t position = 0;
    while (position != -1) {
        ParamToken token;
        Utf8String key = ReadToken(input, position);
        if (key.empty() || key[0] != kKeywordMark) {
            // a token in key position that is no keyword
            if (observer && !key.empty()) {
                token.key = key;
                observer->Token(token);
            }
            continue;
        }
        token.key = key;
        key.erase(0, 1);
        const int64_t afterKey = position;
        Utf8String value = ReadToken(input, position);
        if (value.empty()) {
            if (observer && position != -1)
                token.unread = input.substr(static_cast<size_t>(position));
            token.endsParse = true;
            position = -1;  // an empty value, even a quoted one, ends the parse
        } else if (value[0] == kKeywordMark) {
            value.clear();  // the next keyword, not a value
            position = afterKey;
        }
        token.value = value;
        token.outcome = ParamTokenOutcome::kUnknownKeyword;
        const auto keyword = IsSevenBitAscii(key) ? keywords_.find(key) : keywords_.end();
        if (keyword != keywords_.end() && keyword->second != 0) {
            const int32_t id = keyword->second;
            token.id = id;
            token.outcome = ParamTokenOutcome::kRepeated;
            if (values_.count(id) == 0) {  // the first occurrence wins
                values_.emplace(id, std::make_unique<ParsedParam>(ParsedParam{id, value}));
                token.outcome = ParamTokenOutcome::kStored;
            }
        }
        if (observer)
            observer->Token(token);
    }
}

const ParsedParam* CParamParser::Get(int32_t index) const
{
    const auto found = values_.find(index + keywordBase_);
    return found == values_.end() ? nullptr : found->second.get();
}

void PrePostAppParamParser::InitKeywords()
{
    CParamParser::InitKeywords();
    // A second Parse must not renumber the keywords, or Get would miss what the first stored.
    if (keywords_.count(kPrePostKeywords[0]))
        return;
    keywordBase_ = static_cast<int32_t>(keywords_.size());
    int32_t index = 0;
    for (const char* keyword : kPrePostKeywords)
        keywords_.emplace(keyword, keywordBase_ + index++);
}
