// The pre/post-app parameter string: "/keyword value" pairs.
#pragma once

#include "platform/text.h"

#include <cstdint>
#include <map>
#include <memory>

struct ParsedParam {
    int32_t id;
    Utf8String value;
};

// What Parse made of one token in key position.
enum class ParamTokenOutcome {
    kNotKeyword,      // no leading "/": skipped
    kUnknownKeyword,  // not in the table (case matters), not 7-bit ASCII, or "err": skipped
    kRepeated,        // already stored: the first occurrence wins
    kStored,
};

struct ParamToken {
    Utf8String key;  // as written, "/" included
    Utf8String value;
    ParamTokenOutcome outcome = ParamTokenOutcome::kNotKeyword;
    int32_t id = 0;          // keyword id when known
    bool endsParse = false;  // the value is empty: nothing after it is read
    Utf8String unread;       // what endsParse leaves unread
};

// Told about every token Parse reads, for tools that explain a parameter string.
class ParamParseObserver {
public:
    virtual ~ParamParseObserver() = default;
    virtual void Token(const ParamToken& token) = 0;
};

class CParamParser {
public:
    CParamParser() = default;
    virtual ~CParamParser() = default;
    virtual void InitKeywords();
    void Parse(const Utf8String& input, ParamParseObserver* observer = nullptr);
    // The parameter of id index + keywordBase, or null.
    const ParsedParam* Get(int32_t index) const;

protected:
    std::map<int32_t, std::unique_ptr<ParsedParam>> values_;
    std::map<Utf8String, int32_t> keywords_;
    int32_t keywordBase_ = 0;
};

// Indexes for Get on a PrePostAppParamParser.
enum PrePostParam : int32_t {
    kParamRemv = 0,
    kParamMdiwc = 1,
    kParamMdiwcalt = 2,
    kParamMdiwn = 3,
    kParamApp = 4,
    kParamRk = 5,
    kParamRsk = 6,
    kParamRv = 7,
    kParamExeapp = 8,
};

class PrePostAppParamParser : public CParamParser {
public:
    void InitKeywords() override;
};

// One token from position (-1 when no input is left); position moves to the next token or -1.
Utf8String ReadToken(const Utf8String& input, int64_t& position);
bool IsSevenBitAscii(const Utf8String& text);
