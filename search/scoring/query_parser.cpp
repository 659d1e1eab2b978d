#include "search/scoring/query_parser.h"

#include <algorithm>
#include <cassert>

#include "host/base/ascii.h"

namespace search {

// ---------------------------------------------------------------- TextSet

std::int32_t TextSet::Add(std::string_view text) {
    std::string key(text);
    auto it = numbers_.find(key);
    if (it != numbers_.end()) return it->second;
    texts_.push_back(key);
    const auto n = static_cast<std::int32_t>(texts_.size());
    numbers_.emplace(std::move(key), n);
    return n;
}

std::int32_t TextSet::Find(std::string_view text) const {
    auto it = numbers_.find(std::string(text));
    return it == numbers_.end() ? 0 : it->second;
}

std::string_view TextSet::Get(std::int32_t n) const {
    if (n < 1 || n > Count()) return {};
    return texts_[static_cast<std::size_t>(n - 1)];
}

void TextSet::Clear() {
    texts_.clear();
    numbers_.clear();
}

std::unique_ptr<ParsedQuery> QueryCreate() {
    return std::make_unique<ParsedQuery>();
}

void QueryFree(std::unique_ptr<ParsedQuery>& query) {
    query.reset();
}

namespace {

// ---------------------------------------------------------------- tokens

enum class Tok { kEnd, kWord, kOperator, kOpen, kClose, kQuote };

struct Token {
    Tok kind = Tok::kEnd;
    std::int32_t op = 0;  // kOperator: kOpNot .. kOpAfter
    std::string text;     // kWord: lower case, with its '*'; kOperator: the keyword
};

bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsWordChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
char Lower(unsigned char c) {
    return ascii::Lower(static_cast<char>(c));
}
bool IsSingleCharWord(unsigned char c) {
    return c == '\'' || c == ',' || c == '-' || c == '.' || c == '_';
}

// The operator a keyword writes (lower case), or null.
const QueryOpRow* KeywordOp(std::string_view lower) {
    for (const QueryOpRow& row : kQueryOps) {
        if (row.keyword != nullptr && lower == row.keyword) return &row;
    }
    return nullptr;
}

// Whether c (lower case) begins a keyword.
bool BeginsKeyword(unsigned char c) {
    for (const QueryOpRow& row : kQueryOps) {
        if (row.keyword != nullptr && static_cast<unsigned char>(row.keyword[0]) == c) return true;
    }
    return false;
}

// Reads one token at a time; ends a token on the first character that cannot
// continue it. Errors: 112 for a byte above 127, 106 for a byte that cannot
// start or end a token, and for a keyword that ends the text.
class Tokenizer {
  public:
    explicit Tokenizer(std::string_view text) : text_(text) {}

    // 0 and the next token, or an error code.
    int Next(Token* out) {
        if (peeked_) {
            *out = std::move(peek_token_);
            peeked_ = false;
            return peek_code_;
        }
        return TokenizeQuery(out);
    }

    // The token Next would give, without taking it.
    int Peek(const Token** out) {
        if (!peeked_) {
            peek_code_ = TokenizeQuery(&peek_token_);
            peeked_ = true;
        }
        *out = &peek_token_;
        return peek_code_;
    }

  private:
    unsigned char At(std::size_t i) const {
        return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0;
    }
    bool AtEnd(std::size_t i) const { return i >= text_.size(); }

    int TokenizeQuery(Token* out) {
        *out = Token{};
        while (!AtEnd(pos_) && IsSpace(At(pos_)))
            ++pos_;
        if (AtEnd(pos_)) return kQueryOk;
        const unsigned char c = At(pos_);
        if (c > 127) {
            ++pos_;
            return kQueryNonAscii;
        }
        if (IsWordChar(c)) return ReadWord(out);
        ++pos_;
        if (IsSingleCharWord(c)) {
            if (At(pos_) == '*') return kQueryBadCharacter;
            out->kind = Tok::kWord;
            out->text.assign(1, static_cast<char>(c));
            return kQueryOk;
        }
        switch (c) {
            case '(':
                out->kind = Tok::kOpen;
                return kQueryOk;
            case ')': {
                // A ")" may be followed only by white space, ")", the end,
                // or the first letter of a keyword.
                const unsigned char n = static_cast<unsigned char>(Lower(At(pos_)));
                if (!AtEnd(pos_) && !IsSpace(n) && n != ')' && !BeginsKeyword(n)) {
                    return kQueryBadCharacter;
                }
                out->kind = Tok::kClose;
                return kQueryOk;
            }
            case '"':
                out->kind = Tok::kQuote;
                return kQueryOk;
            default:
                return kQueryBadCharacter;
        }
    }

    int ReadWord(Token* out) {
        const std::size_t start = pos_;
        while (!AtEnd(pos_) && IsWordChar(At(pos_)))
            ++pos_;
        std::string word;
        word.reserve(pos_ - start + 1);
        for (std::size_t i = start; i < pos_; ++i)
            word.push_back(Lower(At(i)));
        out->kind = Tok::kWord;
        if (At(pos_) == '*' && !AtEnd(pos_)) {
            ++pos_;
            const unsigned char n = At(pos_);
            if (!AtEnd(pos_) && (IsWordChar(n) || n == '*')) return kQueryBadCharacter;
            word.push_back('*');
            out->text = std::move(word);
            return kQueryOk;
        }
        if (const QueryOpRow* op = KeywordOp(word)) {
            // A keyword ending the text has no operand to its right.
            if (AtEnd(pos_)) return kQueryBadCharacter;
            const unsigned char n = At(pos_);
            if (IsSpace(n) || n == '"' || n == '(') {
                out->kind = Tok::kOperator;
                out->op = op->code;
            }
        }
        out->text = std::move(word);
        return kQueryOk;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    bool peeked_ = false;
    int peek_code_ = 0;
    Token peek_token_;
};

// The shunting-yard's priorities of an operator or parenthesis.
int IncomingPriority(std::int32_t op) {
    const QueryOpRow* row = QueryOpOf(op);
    assert(row != nullptr);
    return row->incoming;
}
int StackPriority(std::int32_t op) {
    const QueryOpRow* row = QueryOpOf(op);
    assert(row != nullptr);
    return row->stacked;
}

// What NOT before op fuses into (NOT NEAR), or 0.
std::int32_t FuseNot(std::int32_t op) {
    const QueryOpRow* row = QueryOpOf(op);
    return row != nullptr ? row->not_form : 0;
}

// What the previous token was, for the placement rules of NOT.
enum class Prev { kStart, kTerm, kOpen, kClose, kBinary, kProximity, kNot };

class Parser {
  public:
    Parser(ParsedQuery* q, std::string_view text) : q_(q), tokens_(text) {}

    int Run() {
        Token tok;
        for (;;) {
            int rc = tokens_.Next(&tok);
            if (rc != kQueryOk) return rc;
            if (tok.kind == Tok::kEnd) break;
            rc = in_phrase_ ? PhraseToken(tok) : PlainToken(tok);
            if (rc != kQueryOk) return rc;
        }
        if (in_phrase_) return kQueryOpenPhrase;
        // Something was written or stacked but the last operator has no
        // right operand ("a AND ").
        if (!last_term_ && (q_->postfix_length > 0 || q_->stack_top >= 0)) return kQueryNoOperand;
        while (q_->stack_top >= 0) {
            const std::int32_t op = Pop();
            if (op == kOpOpen) return kQueryParentheses;
            if (int rc = Emit(op); rc != kQueryOk) return rc;
        }
        const int depth =
            PostfixStackDepth(q_->postfix.data(), static_cast<std::size_t>(q_->postfix_length));
        if (q_->postfix_length > 0 && depth < 0) return kQueryNoOperand;
        if (depth > kEvaluatorStackPairs) return kQueryTooLarge;
        return kQueryOk;
    }

  private:
    int Emit(std::int32_t word) {
        if (q_->postfix_length >= kPostfixWords - 1) return kQueryTooLarge;
        q_->postfix[static_cast<std::size_t>(q_->postfix_length++)] = word;
        q_->postfix[static_cast<std::size_t>(q_->postfix_length)] = 0;
        return kQueryOk;
    }
    int Push(std::int32_t op) {
        if (q_->stack_top >= kOperatorStackWords - 1) return kQueryTooLarge;
        q_->stack[static_cast<std::size_t>(++q_->stack_top)] = op;
        return kQueryOk;
    }
    std::int32_t Pop() {
        assert(q_->stack_top >= 0);  // every pop is guarded
        if (q_->stack_top < 0) return 0;
        return q_->stack[static_cast<std::size_t>(q_->stack_top--)];
    }
    std::int32_t Top() const {
        return q_->stack_top < 0 ? 0 : q_->stack[static_cast<std::size_t>(q_->stack_top)];
    }

    int PushOperator(std::int32_t op) {
        const int in = IncomingPriority(op);
        while (q_->stack_top >= 0 && StackPriority(Top()) >= in) {
            if (int rc = Emit(Pop()); rc != kQueryOk) return rc;
        }
        return Push(op);
    }

    int PlainToken(const Token& tok) {
        switch (tok.kind) {
            case Tok::kWord: {
                if (last_term_) return kQueryTwoTerms;
                const std::int32_t w = q_->words.Add(tok.text);
                if (int rc = Emit(kWordMarker); rc != kQueryOk) return rc;
                if (int rc = Emit(w); rc != kQueryOk) return rc;
                last_term_ = true;
                prev_ = Prev::kTerm;
                return kQueryOk;
            }
            case Tok::kQuote:
                in_phrase_ = true;
                phrase_.clear();
                phrase_words_ = 0;
                return kQueryOk;
            case Tok::kOpen:
                prev_ = Prev::kOpen;
                return Push(kOpOpen);
            case Tok::kClose: {
                // "()" or an operator right before ")" leaves an operator
                // without its operand.
                if (!last_term_ || prev_ == Prev::kOpen) return kQueryNoOperand;
                for (;;) {
                    if (q_->stack_top < 0) return kQueryParentheses;
                    const std::int32_t op = Pop();
                    if (op == kOpOpen) break;
                    if (int rc = Emit(op); rc != kQueryOk) return rc;
                }
                prev_ = Prev::kClose;
                return kQueryOk;
            }
            case Tok::kOperator:
                return OperatorToken(tok.op);
            case Tok::kEnd:
                break;
        }
        return kQueryOk;
    }

    int OperatorToken(std::int32_t op) {
        if (op == kOpNot) {
            const Token* next = nullptr;
            if (tokens_.Peek(&next) == kQueryOk && next->kind == Tok::kOperator &&
                FuseNot(next->op) != 0) {
                op = FuseNot(next->op);
                Token taken;
                tokens_.Next(&taken);
            } else {
                // NOT opens an operand: only at the start, after "(" or after
                // AND/OR. After NOT or a proximity operator the postfix would
                // lose an operand (the evaluator would pop an empty stack).
                if (prev_ != Prev::kStart && prev_ != Prev::kOpen && prev_ != Prev::kBinary) {
                    return kQueryMisplacedNot;
                }
                prev_ = Prev::kNot;
                return PushOperator(op);
            }
        }
        if (!last_term_) return kQueryNoOperand;
        last_term_ = false;
        prev_ = IsProximityOp(op) ? Prev::kProximity : Prev::kBinary;
        return PushOperator(op);
    }

    int PhraseToken(const Token& tok) {
        switch (tok.kind) {
            case Tok::kWord:
            case Tok::kOperator:
                // Inside a phrase the keywords are ordinary words.
                phrase_ += tok.text;
                phrase_ += ' ';
                ++phrase_words_;
                return kQueryOk;
            case Tok::kOpen:
            case Tok::kClose:
                // Parentheses are not words; the indexer skips them too.
                return kQueryOk;
            case Tok::kQuote: {
                in_phrase_ = false;
                if (phrase_words_ == 0) return kQueryEmptyPhrase;
                if (phrase_words_ == 1) return kQueryOneWordPhrase;
                if (last_term_) return kQueryTwoTerms;
                phrase_.pop_back();
                const std::int32_t t = q_->terms.Add(phrase_);
                if (int rc = Emit(t); rc != kQueryOk) return rc;
                last_term_ = true;
                prev_ = Prev::kTerm;
                return kQueryOk;
            }
            case Tok::kEnd:
                break;
        }
        return kQueryOk;
    }

    ParsedQuery* q_;
    Tokenizer tokens_;
    bool in_phrase_ = false;
    bool last_term_ = false;
    Prev prev_ = Prev::kStart;
    std::string phrase_;
    int phrase_words_ = 0;
};

void ClearExpression(ParsedQuery* q) {
    q->postfix_length = 0;
    q->postfix[0] = 0;
    q->stack_top = -1;
}

// ------------------------------------------------- expression trees

// ExpandProximity and QueryToText work on a tree built from the postfix.
struct Node {
    std::int32_t word = 0;  // > 0 term; < 0 operator
    std::int32_t left = -1;
    std::int32_t right = -1;  // NOT uses left only
};

// Above this many nodes a rewrite cannot fit the postfix anyway.
constexpr std::size_t kMaxNodes = 4096;

struct Tree {
    std::vector<Node> nodes;
    std::int32_t root = -1;

    std::int32_t Add(Node n) {
        if (nodes.size() >= kMaxNodes) return -1;
        nodes.push_back(n);
        return static_cast<std::int32_t>(nodes.size() - 1);
    }
};

// The row of postfix operator w when `have` operands are there for it; null
// for any other word, and when too few are.
const QueryOpRow* OperatorWith(std::int32_t w, std::size_t have) {
    const QueryOpRow* op = QueryOpOf(w);
    if (op == nullptr || op->operands == 0 || have < static_cast<std::size_t>(op->operands)) {
        return nullptr;
    }
    return op;
}

// Builds the tree of a resolved or raw postfix (-100 pairs become the negated
// word number in a term node: word = -(w + 1000)). False when malformed.
bool BuildTree(const std::int32_t* postfix, std::int32_t length, Tree* tree) {
    std::vector<std::int32_t> stack;
    for (std::int32_t i = 0; i < length; ++i) {
        std::int32_t w = postfix[i];
        if (w == 0) break;
        if (w == kWordMarker) {
            if (i + 1 >= length || postfix[i + 1] <= 0) return false;
            w = -(postfix[++i] + 1000);
            const std::int32_t n = tree->Add({w, -1, -1});
            if (n < 0) return false;
            stack.push_back(n);
        } else if (w > 0) {
            const std::int32_t n = tree->Add({w, -1, -1});
            if (n < 0) return false;
            stack.push_back(n);
        } else {
            const QueryOpRow* op = OperatorWith(w, stack.size());
            if (op == nullptr) return false;
            std::int32_t b = -1;
            if (op->operands == 2) {
                b = stack.back();
                stack.pop_back();
            }
            const std::int32_t a = stack.back();
            stack.pop_back();
            const std::int32_t n = tree->Add({w, a, b});
            if (n < 0) return false;
            stack.push_back(n);
        }
    }
    if (stack.size() > 1) return false;
    tree->root = stack.empty() ? -1 : stack.back();
    return true;
}

bool IsTermWord(std::int32_t w) {
    return w > 0 || w <= -1000;
}

// Appends the postfix of the subtree; false when it does not fit.
bool EmitTree(const Tree& tree, std::int32_t n, std::vector<std::int32_t>* out) {
    if (n < 0) return true;
    if (out->size() >= kPostfixWords) return false;
    const Node& node = tree.nodes[static_cast<std::size_t>(n)];
    if (IsTermWord(node.word)) {
        if (node.word <= -1000) {
            out->push_back(kWordMarker);
            out->push_back(-node.word - 1000);
        } else {
            out->push_back(node.word);
        }
        return true;
    }
    if (!EmitTree(tree, node.left, out)) return false;
    if (!EmitTree(tree, node.right, out)) return false;
    out->push_back(node.word);
    return true;
}

// True for a term, and for a proximity whose two operands are such chains:
// what the query model registers as one compound term (of compounds, when
// an operand is a proximity).
bool IsChain(const Tree& tree, std::int32_t n) {
    const Node& node = tree.nodes[static_cast<std::size_t>(n)];
    if (IsTermWord(node.word)) return true;
    return IsProximityOp(node.word) && IsChain(tree, node.left) && IsChain(tree, node.right);
}

// The code of the group's outer operator, looking through NOT.
std::int32_t GroupOperator(const Tree& tree, std::int32_t n) {
    while (tree.nodes[static_cast<std::size_t>(n)].word == kOpNot) {
        n = tree.nodes[static_cast<std::size_t>(n)].left;
    }
    return tree.nodes[static_cast<std::size_t>(n)].word;
}

// A copy of group g in which every term t becomes make(t). -1 when the tree
// grows too large.
template <typename Make>
std::int32_t MapTerms(Tree* tree, std::int32_t g, const Make& make) {
    const Node node = tree->nodes[static_cast<std::size_t>(g)];
    if (IsTermWord(node.word)) return make(g);
    const std::int32_t l = MapTerms(tree, node.left, make);
    if (l < 0) return -1;
    std::int32_t r = -1;
    if (node.right >= 0) {
        r = MapTerms(tree, node.right, make);
        if (r < 0) return -1;
    }
    return tree->Add({node.word, l, r});
}

// Rewrites the subtree bottom-up so that each proximity joins two chains.
// Returns the new node, or -1 with *code set.
std::int32_t Expand(Tree* tree, std::int32_t n, int* code) {
    const Node node = tree->nodes[static_cast<std::size_t>(n)];
    if (IsTermWord(node.word)) return n;
    std::int32_t l = Expand(tree, node.left, code);
    if (l < 0) return -1;
    std::int32_t r = -1;
    if (node.right >= 0) {
        r = Expand(tree, node.right, code);
        if (r < 0) return -1;
    }
    const std::int32_t op = node.word;
    if (!IsProximityOp(op)) {
        const std::int32_t m = tree->Add({op, l, r});
        if (m < 0) *code = kQueryTooLarge;
        return m;
    }
    const bool l_term = IsTermWord(tree->nodes[static_cast<std::size_t>(l)].word);
    const bool r_term = IsTermWord(tree->nodes[static_cast<std::size_t>(r)].word);
    std::int32_t m = -1;
    if (l_term && r_term) {
        m = tree->Add({op, l, r});
    } else if (l_term) {
        // x op (group): each term t of the group becomes x op t, the group's
        // operators kept, a proximity among them too: a near (b near c)
        // becomes (a near b) near (a near c).
        m = MapTerms(tree, r, [&](std::int32_t t) { return tree->Add({op, l, t}); });
    } else if (r_term) {
        // (group) op x: each term t becomes t op x; BEFORE keeps its meaning.
        m = MapTerms(tree, l, [&](std::int32_t t) { return tree->Add({op, t, r}); });
    } else if (IsChain(*tree, l) && IsChain(*tree, r)) {
        // Two proximities (as the rewrites above leave them) are one
        // compound of their compounds; pairing their terms again would
        // never end.
        m = tree->Add({op, l, r});
    } else {
        // Two groups: every pairing of their terms, the group whose operator
        // has the higher code outermost; each side stays on its side.
        const bool left_outer = GroupOperator(*tree, l) >= GroupOperator(*tree, r);
        if (left_outer) {
            m = MapTerms(tree, l, [&](std::int32_t t) {
                return MapTerms(tree, r, [&](std::int32_t u) { return tree->Add({op, t, u}); });
            });
        } else {
            m = MapTerms(tree, r, [&](std::int32_t u) {
                return MapTerms(tree, l, [&](std::int32_t t) { return tree->Add({op, t, u}); });
            });
        }
    }
    if (m < 0) *code = kQueryTooLarge;
    return m;
}

bool TermText(const ParsedQuery& q, std::int32_t word, std::string* out) {
    std::string_view text;
    if (word <= -1000) {
        text = q.words.Get(-word - 1000);
    } else {
        text = q.terms.Get(word);
    }
    if (text.empty()) return false;
    std::string lower;
    for (char c : text)
        lower.push_back(Lower(static_cast<unsigned char>(c)));
    // A phrase goes back in quotes, so that the text parses to the same term.
    if (lower.find(' ') != std::string::npos) {
        *out += '"';
        *out += lower;
        *out += '"';
    } else {
        *out += QueryWordText(lower);
    }
    return true;
}

bool WriteInfix(const ParsedQuery& q, const Tree& tree, std::int32_t n, std::string* out) {
    const Node& node = tree.nodes[static_cast<std::size_t>(n)];
    if (IsTermWord(node.word)) return TermText(q, node.word, out);
    const QueryOpRow* op = QueryOpOf(node.word);
    if (op == nullptr || op->infix == nullptr) return false;
    *out += '(';
    if (op->operands == 1) {
        *out += op->infix;
        if (!WriteInfix(q, tree, node.left, out)) return false;
    } else {
        if (!WriteInfix(q, tree, node.left, out)) return false;
        *out += op->infix;
        if (!WriteInfix(q, tree, node.right, out)) return false;
    }
    *out += ')';
    return true;
}

// Parse, resolve, expand and check: the common path of the bridge operations.
int ParseAll(ParsedQuery* q, std::string_view text) {
    if (int rc = ParseQuery(q, text); rc != kQueryOk) return rc;
    if (int rc = ResolveWords(q, nullptr); rc != kQueryOk) return rc;
    if (int rc = ExpandProximity(q); rc != kQueryOk) return rc;
    return CheckQuery(q);
}

}  // namespace

std::string QueryWordText(std::string_view word) {
    std::string lower;
    for (char c : word)
        lower.push_back(Lower(static_cast<unsigned char>(c)));
    if (KeywordOp(lower) != nullptr) return "(" + std::string(word) + ")";
    return std::string(word);
}

int ParseQuery(ParsedQuery* query, std::string_view text) {
    if (query == nullptr) return kQueryNone;
    ClearExpression(query);
    Parser parser(query, text);
    const int rc = parser.Run();
    query->stack_top = -1;
    if (rc != kQueryOk) ClearExpression(query);
    return rc;
}

int ResolveWords(ParsedQuery* query, std::vector<std::int32_t>* map) {
    if (query == nullptr) return kQueryNone;
    std::int32_t out = 0;
    const std::int32_t length = query->postfix_length;
    for (std::int32_t i = 0; i < length; ++i) {
        std::int32_t w = query->postfix[static_cast<std::size_t>(i)];
        if (w == kWordMarker && i + 1 < length) {
            const std::int32_t word = query->postfix[static_cast<std::size_t>(++i)];
            const std::string_view text = query->words.Get(word);
            if (text.empty()) return kQueryNone;
            const std::int32_t t = query->terms.Add(text);
            if (map != nullptr) {
                if (map->size() <= static_cast<std::size_t>(t)) map->resize(t + 1, 0);
                (*map)[static_cast<std::size_t>(t)] = word;
            }
            w = t;
        }
        query->postfix[static_cast<std::size_t>(out++)] = w;
    }
    query->postfix_length = out;
    query->postfix[static_cast<std::size_t>(out)] = 0;
    return kQueryOk;
}

int ExpandProximity(ParsedQuery* query) {
    if (query == nullptr) return kQueryNoParsedQuery;
    Tree tree;
    if (!BuildTree(query->postfix.data(), query->postfix_length, &tree)) {
        return kQueryNotDistributable;
    }
    if (tree.root < 0) return kQueryOk;
    int code = kQueryOk;
    const std::int32_t root = Expand(&tree, tree.root, &code);
    if (root < 0) return code;
    std::vector<std::int32_t> out;
    if (!EmitTree(tree, root, &out) || out.size() > kPostfixWords - 1) return kQueryTooLarge;
    // Words go back into expressions as -100 pairs (and the infix text of
    // the result parses into pairs again): they must fit as pairs too.
    std::size_t as_pairs = out.size();
    for (std::int32_t w : out) {
        if (w > 0 && query->terms.Get(w).find(' ') == std::string_view::npos) ++as_pairs;
    }
    if (as_pairs > kPostfixWords - 1) return kQueryTooLarge;
    if (PostfixStackDepth(out.data(), out.size()) > kEvaluatorStackPairs) return kQueryTooLarge;
    std::copy(out.begin(), out.end(), query->postfix.begin());
    query->postfix_length = static_cast<std::int32_t>(out.size());
    query->postfix[out.size()] = 0;
    return kQueryOk;
}

int CheckQuery(const ParsedQuery* query) {
    if (query == nullptr) return kQueryNone;
    const std::int32_t* p = query->postfix.data();
    const std::int32_t length = query->postfix_length;
    // The operands on the stack: true for a chain (a term, or a proximity of
    // chains), false for anything else. Each proximity operator must join
    // two chains, and every operator must have its operands.
    std::vector<bool> chain;
    for (std::int32_t i = 0; i < length && p[i] != 0; ++i) {
        const std::int32_t w = p[i];
        if (w == kWordMarker || w > 0) {
            if (w == kWordMarker) ++i;
            chain.push_back(true);
        } else {
            const QueryOpRow* op = OperatorWith(w, chain.size());
            if (op == nullptr) return kQueryProximityTerms;
            const bool proximity = op->order != kNoProximity;
            if (op->operands == 2) {
                const bool both = chain[chain.size() - 1] && chain[chain.size() - 2];
                if (proximity && !both) return kQueryProximityTerms;
                chain.pop_back();
            }
            chain.back() = proximity;
        }
    }
    if (length > 0 && chain.size() != 1) return kQueryProximityTerms;
    return kQueryOk;
}

int QueryToText(const ParsedQuery* query, std::string* out) {
    if (query == nullptr || out == nullptr) return kQueryNoParsedQuery;
    out->clear();
    Tree tree;
    if (!BuildTree(query->postfix.data(), query->postfix_length, &tree)) return kQueryNoInfix;
    if (tree.root < 0) return kQueryOk;
    if (!WriteInfix(*query, tree, tree.root, out)) {
        out->clear();
        return kQueryNoInfix;
    }
    return kQueryOk;
}

int ListQueryTerms(const ParsedQuery* query, std::string* out) {
    if (query == nullptr || out == nullptr) return kQueryNone;
    out->clear();
    for (std::int32_t n = 1; n <= query->terms.Count(); ++n) {
        if (n > 1) *out += ',';
        *out += query->terms.Get(n);
    }
    return kQueryOk;
}

int RunQuery(std::string* text) {
    if (text == nullptr) return -1;
    auto q = QueryCreate();
    if (!q) return kQueryCannotCreate;
    if (int rc = ParseAll(q.get(), *text); rc != kQueryOk) return rc;
    std::string infix;
    if (int rc = QueryToText(q.get(), &infix); rc != kQueryOk) return rc;
    *text = std::move(infix);
    return kQueryOk;
}

int QueryTermsOfText(std::string* buffer) {
    if (buffer == nullptr) return -1;
    auto q = QueryCreate();
    if (!q) return -1;
    if (int rc = ParseAll(q.get(), *buffer); rc != kQueryOk) return rc;
    return ListQueryTerms(q.get(), buffer);
}

int StoredQueryTerms(std::string* buffer) {
    if (buffer == nullptr) return -1;
    auto q = QueryCreate();
    if (!q) return -1;
    return ListQueryTerms(q.get(), buffer);
}

int PostfixStackDepth(const std::int32_t* expression, std::size_t words) {
    int depth = 0, deepest = 0;
    for (std::size_t i = 0; i < words && expression[i] != 0; ++i) {
        const std::int32_t w = expression[i];
        if (w == kWordMarker) {
            ++i;
            ++depth;
        } else if (w > 0) {
            ++depth;
        } else {
            const QueryOpRow* op = OperatorWith(w, static_cast<std::size_t>(depth));
            if (op == nullptr) return -1;
            depth -= op->operands - 1;
        }
        deepest = std::max(deepest, depth);
    }
    if (depth != 1) return -1;
    return deepest;
}

}  // namespace search
