#include "search/scoring/query_model.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "foundation/storage/array_file.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/support/char_tables.h"
#include "search/scoring/query_lexicon.h"
#include "search/scoring/query_parser.h"
#include "search/scoring/term_weights.h"

namespace search {

const char* ProximityText(std::int32_t op) {
    const QueryOpRow* row = QueryOpOf(op);
    return row != nullptr && row->compound != nullptr ? row->compound : "";
}

std::int32_t GetProximityDistances(const QueryModelInput& input, std::int32_t op) {
    const QueryOpRow* row = QueryOpOf(op);
    std::int32_t d = 10;
    switch (row != nullptr ? row->order : kNoProximity) {
        case kEitherOrder:
            d = input.near_distance;
            break;
        case kLeftFirst:
            d = input.before_distance;
            break;
        case kLeftLast:
            d = input.after_distance;
            break;
        case kNoProximity:
            break;
    }
    return d < 1 ? 10 : d;
}

std::int32_t RegisterTerm(KeySet* term_set, IfsArray* termsfound, const std::string& text,
                          TermMirror* mirror) {
    if (const std::int32_t old = mirror->Find(text)) return old;
    if (term_set == nullptr || text.empty()) return 0;
    // The mirror numbers terms exactly as the set does, so the row is written
    // first: a term is never in the set without its text.
    const std::size_t next = mirror->texts.size() + 1;
    if (termsfound != nullptr) {
        auto row = TextToWords(text, kTermsFoundWords, kTermsFoundWords * 4 - 1);
        const int rc = IfsArrayRow(termsfound, 0, row.data(), row.size(), next);
        // A term past the rows is past the term slots too, which every caller refuses.
        if (rc != 0 && rc != kArrayBeyond) return 0;
    }
    const std::uint32_t n =
        KeySetAdd(term_set, text.data(), static_cast<int>(text.size()), nullptr);
    // Any other number means the set held terms the mirror does not know.
    if (n == 0 || n != next) return 0;
    mirror->numbers.emplace(text, static_cast<std::int32_t>(n));
    mirror->texts.push_back(text);
    assert(mirror->numbers.size() == mirror->texts.size());
    return static_cast<std::int32_t>(n);
}

namespace {

bool IsPhraseText(std::string_view t) {
    return t.find(' ') != std::string_view::npos;
}

std::string LowerText(std::string_view t) {
    std::string s(t);
    for (char& c : s)
        c = CharToLower(c);
    return s;
}

std::vector<std::string> SplitBlanks(std::string_view t) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && t[i] == ' ')
            ++i;
        std::size_t j = i;
        while (j < t.size() && t[j] != ' ')
            ++j;
        if (j > i) out.emplace_back(t.substr(i, j - i));
        i = j;
    }
    return out;
}

// An operand of a proximity: a term of the parser, or a proximity compound
// already registered (a compound of compounds).
struct Member {
    std::int32_t term = 0;      // parser term number, when compound is 0
    std::int32_t compound = 0;  // database term number of a proximity compound
};

struct ProximityCompound {
    std::int32_t term = 0;
    std::int32_t op = 0;
    Member left;
    Member right;
};

// An operand on the stack while a query's postfix is read: where its words
// begin, whether a proximity may take it (a term or a proximity compound),
// and its text.
struct Operand {
    std::size_t start = 0;
    bool chain = false;
    Member member;
    std::string text;  // lower case; a compound's registered text
};

struct Registered {
    std::int32_t term = 0;
    std::size_t query = 0;
    std::int32_t op = 0;  // kOpNear .. kOpNotAfter
    std::string left;     // operand texts, lower case
    std::string right;
};

// Appends the query index to text until no other compound holds it: a
// repeated text made distinct must not land on a different compound whose
// text happens to be the same ("a near b" + "1" against a NEAR b1).
template <class Same>
std::string DistinctText(std::string text, std::size_t query,
                         const std::map<std::string, Registered>& taken, Same same) {
    auto it = taken.find(text);
    if (it == taken.end() || (it->second.query == query && same(it->second))) return text;
    const std::string digits = std::to_string(query);
    do {
        text += digits;
        it = taken.find(text);
    } while (it != taken.end() && !(it->second.query == query && same(it->second)));
    return text;
}

std::mutex g_collector_lock;
FeedbackTermCollector g_collector;

// A starred term (text w, term t) goes into the automaton's list once.
void NoteStarredTerm(QueryRecord* record, const std::string& w, std::int32_t t) {
    if (w.empty() || w.back() != '*') return;
    const bool known = std::any_of(record->weighted_terms.begin(), record->weighted_terms.end(),
                                   [&](const WeightedTerm& x) { return x.number == t; });
    if (!known) record->weighted_terms.push_back({w, t});
}

// How a build gives texts their term numbers: registered in the database's
// term set (set-up), or looked up among a stored database's terms
// (re-scoring), where a text never stored takes the unseen number, one past
// the stored terms, which no stored document holds.
class TermNumbering {
  public:
    TermNumbering(QueryRecord* record, KeySet* term_set, IfsArray* termsfound, TermMirror* mirror)
        : record_(record), term_set_(term_set), termsfound_(termsfound), mirror_(mirror) {}
    TermNumbering(QueryRecord* record, const TermMirror* stored)
        : record_(record),
          stored_(stored),
          unseen_(static_cast<std::int32_t>(stored->texts.size()) + 1) {}

    // The text's term number; 0 when the term set refuses it.
    std::int32_t Number(const std::string& text) {
        if (stored_ == nullptr) return RegisterTerm(term_set_, termsfound_, text, mirror_);
        given_.insert(text);
        const std::int32_t t = stored_->Find(text);
        if (t != 0) return t;
        unseen_used_ = true;
        return unseen_;
    }
    // Whether this build has numbered text already.
    bool Given(const std::string& text) const {
        return stored_ == nullptr ? mirror_->Find(text) != 0 : given_.count(text) != 0;
    }
    // A query word as the page scanner would produce it, numbered; a starred
    // word goes into the automaton's list when registering. 0 or a code.
    int Word(std::string_view word, std::int32_t* out) {
        std::string w;
        if (const int rc = QueryWordAsScanned(word, &w); rc != 0) return rc;
        const std::int32_t t = Number(w);
        if (t == 0) return kModelTermSet;
        if (stored_ == nullptr) NoteStarredTerm(record_, w, t);
        *out = t;
        return 0;
    }
    bool IsUnseen(std::int32_t t) const { return stored_ != nullptr && t == unseen_; }
    // Numbers given so far: the compound count once the compounds are in.
    std::int32_t Count() const {
        if (stored_ == nullptr) return static_cast<std::int32_t>(mirror_->texts.size());
        // Compounds hold a blank, words never: the stored ones come first.
        std::int32_t n = 0;
        while (n < static_cast<std::int32_t>(stored_->texts.size()) &&
               IsPhraseText(stored_->texts[static_cast<std::size_t>(n)])) {
            ++n;
        }
        return n;
    }
    // Whether every number fits the term slots.
    bool Fits() const {
        if (stored_ == nullptr) {
            return static_cast<std::int64_t>(mirror_->texts.size()) <= record_->term_capacity;
        }
        return !unseen_used_ || unseen_ <= record_->term_capacity;
    }

  private:
    QueryRecord* record_;
    KeySet* term_set_ = nullptr;
    IfsArray* termsfound_ = nullptr;
    TermMirror* mirror_ = nullptr;
    const TermMirror* stored_ = nullptr;
    std::int32_t unseen_ = 0;
    bool unseen_used_ = false;
    std::set<std::string> given_;
};

// MethodSelection, 1 when outside 1 .. 5.
std::int32_t SelectedMethod(const QueryModelInput& input) {
    return input.method_selection >= 1 && input.method_selection <= 5 ? input.method_selection : 1;
}

// The feedback expressions: one per block of collected words (at most five
// and at most one per query slot), the words joined by OR.
int BuildFromFeedback(QueryRecord* record, KeySet* term_set, IfsArray* termsfound,
                      TermMirror* mirror, const FeedbackTerms& collected, QueryExpressions* out) {
    TermNumbering numbering(record, term_set, termsfound, mirror);
    if (collected.code != 0) return collected.code;
    const auto& blocks = collected.blocks;
    const std::size_t slots = std::min<std::size_t>(
        {blocks.size(), kFeedbackBlocks, static_cast<std::size_t>(std::max(record->queries, 0))});
    out->expressions.assign(static_cast<std::size_t>(std::max(record->queries, 0)), {});
    bool any = false;
    for (std::size_t b = 0; b < slots; ++b) {
        std::vector<std::int32_t>& e = out->expressions[b];
        for (const std::string& word : blocks[b]) {
            std::int32_t t = 0;
            if (numbering.Word(word, &t) != 0) continue;
            e.push_back(t);
            if (e.size() > 1) e.push_back(kOpOr);
        }
        if (!e.empty()) {
            e.push_back(0);
            any = true;
        }
    }
    return any ? 0 : kModelNoFeedbackTerm;
}

// The expressions of the query strings, built step by step; each step gives
// 0 or the code that ends the build.
class ExpressionBuild {
  public:
    ExpressionBuild(const QueryRecord& record, TermNumbering& numbering,
                    const QueryModelInput& input)
        : numbering_(numbering),
          input_(input),
          pq_(QueryCreate()),
          slots_(static_cast<std::size_t>(std::max(record.queries, 0))),
          parsed_(slots_),
          expressions_(slots_),
          is_compound_(slots_) {}

    bool Ready() const { return pq_ != nullptr; }

    // One parsed expression per query slot, in parser term numbers.
    int ParseQueries() {
        // The lexicon is opened here only when the caller gives none.
        QueryLexicon own;
        std::vector<std::string> kept;
        for (std::size_t q = 0; q < slots_ && q < input_.query_strings.size(); ++q) {
            std::string text = input_.query_strings[q];
            if (input_.query_format == 1) {
                // The words left are joined by OR; a keyword among them is a
                // word here, not an operator.
                const int rc = input_.lexicon != nullptr
                                   ? KeptQueryWords(*input_.lexicon, text, &kept)
                                   : KeptQueryWords(&own, text, &kept);
                if (rc != 0) return rc;
                text.clear();
                for (const std::string& w : kept) {
                    if (!text.empty()) text += " OR ";
                    text += QueryWordText(w);
                }
            }
            int rc = ParseQuery(pq_.get(), text);
            if (rc == 0) rc = ResolveWords(pq_.get(), nullptr);
            if (rc == 0) rc = ExpandProximity(pq_.get());
            if (rc == 0 && pq_->postfix_length > 0) rc = CheckQuery(pq_.get());
            if (rc != 0) return rc;
            parsed_[q].assign(pq_->postfix.begin(), pq_->postfix.begin() + pq_->postfix_length);
        }
        return 0;
    }

    // Proximity compounds take the first term numbers, inner ones first;
    // each query's operands of a proximity give way to "k op".
    int RegisterCompounds() {
        for (std::size_t q = 0; q < slots_; ++q) {
            if (const int rc = CompoundsOfQuery(q); rc != 0) return rc;
        }
        return 0;
    }

    // Phrases next. A phrase is one compound whatever its letter case; its
    // text is kept apart from the proximity texts.
    int RegisterPhrases() {
        for (std::size_t q = 0; q < slots_; ++q) {
            for (std::int32_t w : parsed_[q]) {
                if (w <= 0 || !IsPhraseText(pq_->terms.Get(w)) || db_number_.count(w)) continue;
                const std::string lower = LowerText(pq_->terms.Get(w));
                if (const auto it = phrase_texts_.find(lower); it != phrase_texts_.end()) {
                    db_number_[w] = it->second;
                    continue;
                }
                // Any text this build numbered already is another compound
                // (a proximity, or a phrase already moved to this text).
                std::string text = lower;
                if (numbering_.Given(text)) {
                    const std::string digits = std::to_string(q);
                    do {
                        text += digits;
                    } while (numbering_.Given(text));
                }
                const std::int32_t t = numbering_.Number(text);
                if (t == 0) return kModelTermSet;
                phrase_texts_.emplace(lower, t);
                db_number_[w] = t;
                phrase_order_.push_back(w);
            }
        }
        compounds_ = numbering_.Count();
        return 0;
    }

    // Then the words: the query words, then the phrases' members.
    int RegisterWords() {
        for (std::size_t q = 0; q < slots_; ++q) {
            for (std::int32_t w : parsed_[q]) {
                if (w > 0 && !IsPhraseText(pq_->terms.Get(w)) && !db_number_.count(w)) {
                    std::int32_t t = 0;
                    if (const int rc = numbering_.Word(pq_->terms.Get(w), &t); rc != 0) return rc;
                    db_number_[w] = t;
                }
            }
        }
        for (std::int32_t p : phrase_order_) {
            std::vector<std::int32_t> members;
            for (const std::string& word : SplitBlanks(pq_->terms.Get(p))) {
                std::int32_t t = 0;
                if (const int rc = numbering_.Word(word, &t); rc != 0) return rc;
                members.push_back(t);
            }
            phrase_members_.push_back(std::move(members));
        }
        return numbering_.Fits() ? 0 : kModelTooManyTerms;
    }

    // The expressions in term numbers of the database, and the compounds.
    void Finish(QueryExpressions* out) {
        for (std::size_t q = 0; q < slots_; ++q) {
            for (std::size_t i = 0; i < expressions_[q].size(); ++i) {
                std::int32_t& w = expressions_[q][i];
                if (w > 0 && !is_compound_[q][i]) w = db_number_[w];
            }
            if (!expressions_[q].empty()) expressions_[q].push_back(0);
        }
        out->expressions = std::move(expressions_);
        out->compounds = compounds_;
        auto number = [&](const Member& m) {
            return m.compound != 0 ? m.compound : db_number_[m.term];
        };
        for (const ProximityCompound& c : proximities_) {
            out->entries.push_back({c.term,
                                    c.op,
                                    GetProximityDistances(input_, c.op),
                                    {number(c.left), number(c.right)}});
        }
        for (std::size_t i = 0; i < phrase_order_.size(); ++i) {
            const std::int32_t k = db_number_[phrase_order_[i]];
            if (!numbering_.IsUnseen(k)) {
                out->entries.push_back({k, kOpBefore, 1, phrase_members_[i]});
            }
        }
    }

  private:
    int CompoundsOfQuery(std::size_t q) {
        std::vector<std::int32_t>& expr = expressions_[q];
        std::vector<bool>& compound = is_compound_[q];
        std::vector<Operand> stack;
        for (std::int32_t w : parsed_[q]) {
            if (w > 0) {
                stack.push_back({expr.size(), true, {w, 0}, LowerText(pq_->terms.Get(w))});
                expr.push_back(w);
                compound.push_back(false);
                continue;
            }
            if (!IsProximityOp(w)) {
                // NOT, AND, OR: the result is no operand of a proximity.
                const QueryOpRow* op = QueryOpOf(w);
                assert(op != nullptr && op->operands > 0);  // a checked expression
                const auto operands = static_cast<std::size_t>(op->operands);
                if (stack.size() < operands) return kQueryProximityTerms;
                if (operands == 2) stack.pop_back();
                stack.back().chain = false;
                expr.push_back(w);
                compound.push_back(false);
                continue;
            }
            if (stack.size() < 2) return kQueryProximityTerms;
            Operand right = std::move(stack.back());
            stack.pop_back();
            Operand left = std::move(stack.back());
            stack.pop_back();
            if (!left.chain || !right.chain) return kQueryProximityTerms;
            const std::string text =
                DistinctText(left.text + ProximityText(w) + right.text, q, compound_texts_,
                             [&](const Registered& r) {
                                 return r.op == w && r.left == left.text && r.right == right.text;
                             });
            const auto it = compound_texts_.find(text);
            std::int32_t k = 0;
            if (it != compound_texts_.end()) {
                k = it->second.term;
            } else {
                k = numbering_.Number(text);
                if (k == 0) return kModelTermSet;
                compound_texts_.emplace(text, Registered{k, q, w, left.text, right.text});
                if (!numbering_.IsUnseen(k))
                    proximities_.push_back({k, w, left.member, right.member});
            }
            // The operands' words give way to the compound: "k op".
            expr.resize(left.start);
            compound.resize(left.start);
            if (numbering_.IsUnseen(k)) {
                // A proximity the stored database never held has never
                // occurred: a score of 0 ("u u OR"), 100 for the NOT forms.
                for (std::int32_t x : {k, k, std::int32_t{kOpOr}}) {
                    expr.push_back(x);
                    compound.push_back(true);
                }
                if (QueryOpOf(w)->negated) {
                    expr.push_back(kOpNot);
                    compound.push_back(false);
                }
            } else {
                expr.push_back(k);
                compound.push_back(true);
                expr.push_back(w);
                compound.push_back(false);
            }
            stack.push_back({left.start, true, {0, k}, text});
        }
        return 0;
    }

    TermNumbering& numbering_;
    const QueryModelInput& input_;
    std::unique_ptr<ParsedQuery> pq_;
    std::size_t slots_;
    std::vector<std::vector<std::int32_t>> parsed_;       // per slot, parser term numbers
    std::vector<std::vector<std::int32_t>> expressions_;  // per slot, database numbers at last
    std::vector<std::vector<bool>> is_compound_;          // word is a database compound number
    std::map<std::string, Registered> compound_texts_;
    std::vector<ProximityCompound> proximities_;
    std::map<std::int32_t, std::int32_t> db_number_;  // parser term -> database term
    std::map<std::string, std::int32_t> phrase_texts_;
    std::vector<std::int32_t> phrase_order_;
    std::vector<std::vector<std::int32_t>> phrase_members_;
    std::int32_t compounds_ = 0;
};

// Each of the user's weighted terms, as the page scanner takes a word, goes
// into the term set (and "termsfound"); a starred one into the automaton's
// list. 0, 1204, 1205 or 1203.
int RegisterWeightedTerms(QueryRecord* record, KeySet* term_set, IfsArray* termsfound,
                          const QueryModelInput& input, TermMirror* mirror) {
    if (!input.has_user_spec) return kModelNoUserSpec;
    if (!input.has_weighted_set) return kModelNoWeightedSet;
    for (const UserWeightedTerm& wt : input.weighted_terms) {
        std::string w;
        if (QueryWordAsScanned(wt.text, &w) != 0) continue;  // never in a page: nothing to weigh
        const std::int32_t t = RegisterTerm(term_set, termsfound, w, mirror);
        if (t == 0 || t > record->term_capacity) return kModelTooManyTerms;
        NoteStarredTerm(record, w, t);
    }
    return 0;
}

int BuildFromQueries(QueryRecord* record, TermNumbering& numbering, const QueryModelInput& input,
                     QueryExpressions* out) {
    ExpressionBuild build(*record, numbering, input);
    if (!build.Ready()) return kModelNoParsedQuery;
    int rc = build.ParseQueries();
    if (rc == 0) rc = build.RegisterCompounds();
    if (rc == 0) rc = build.RegisterPhrases();
    if (rc == 0) rc = build.RegisterWords();
    if (rc == 0) build.Finish(out);
    return rc;
}

}  // namespace

void ReadTermMirror(KeySet* term_set, TermMirror* terms) {
    *terms = TermMirror{};
    std::string text;
    for (std::uint32_t n = 1; KeySetKeyText(term_set, n, &text); ++n) {
        terms->numbers.emplace(text, static_cast<std::int32_t>(n));
        terms->texts.push_back(std::move(text));
    }
}

void SetFeedbackTermCollector(FeedbackTermCollector collector) {
    std::lock_guard<std::mutex> hold(g_collector_lock);
    g_collector = std::move(collector);
}

int BuildQueryExpressions(QueryRecord* record, KeySet* term_set, IfsArray* termsfound,
                          const QueryModelInput& input, TermMirror* mirror, std::int32_t* method,
                          QueryExpressions* out) {
    if (record == nullptr || mirror == nullptr || out == nullptr) return kModelNoQuery;
    if (method != nullptr) *method = SelectedMethod(input);
    *out = QueryExpressions{};
    std::string first;
    if (mirror->texts.empty() && KeySetKeyText(term_set, 1, &first)) {
        // A term set that holds terms the mirror does not know is a stored
        // database's: its terms are read, and looked up.
        ReadTermMirror(term_set, mirror);
        TermNumbering numbering(record, mirror);
        return BuildFromQueries(record, numbering, input, out);
    }
    TermNumbering numbering(record, term_set, termsfound, mirror);
    return BuildFromQueries(record, numbering, input, out);
}

void CollectFeedbackWords(FeedbackTerms* terms) {
    FeedbackTermCollector collector;
    {
        std::lock_guard<std::mutex> hold(g_collector_lock);
        collector = g_collector;
    }
    *terms = FeedbackTerms{};
    terms->collected = true;
    terms->code = collector ? collector(&terms->blocks) : kModelNoFeedbackTerm;
}

int FeedbackQueryModel(QueryRecord* record, KeySet* term_set, IfsArray* termsfound,
                       TermMirror* mirror, std::int32_t* method, QueryExpressions* out,
                       const FeedbackTerms* collected) {
    if (record == nullptr || mirror == nullptr || out == nullptr) return kModelNoQuery;
    *out = QueryExpressions{};
    FeedbackTerms now;
    if (collected == nullptr || !collected->collected) {
        CollectFeedbackWords(&now);
        collected = &now;
    }
    if (const int rc = BuildFromFeedback(record, term_set, termsfound, mirror, *collected, out);
        rc != 0) {
        return rc;
    }
    if (method != nullptr) *method = kVsmMethod;
    return 0;
}

int SetUpQueryCube(QueryRecord* record, QueryExpressions built, std::int32_t method,
                   const QueryModelInput& input) {
    if (record == nullptr) return kCubeSetupNoRecord;
    // The cube, then its compounds in term-number order.
    ScoringJob job;
    job.documents = record->documents;
    job.methods = record->methods;
    job.queries = record->queries;
    job.capacity = record->term_capacity;
    job.areas = record->areas;
    job.levels = record->levels;
    job.compounds = built.compounds;
    job.singles = record->term_capacity - built.compounds;
    job.method = method;
    job.threshold = input.threshold;
    job.weight_method = input.weight_method;
    job.expressions = std::move(built.expressions);
    if (const int rc = ScoringJobSetup(record, job); rc != 0) return rc;
    for (const QueryExpressions::Compound& c : built.entries) {
        if (AddCompound(&record->cube.compound_set, c.op, c.distance, 0, c.members) != c.term) {
            return kModelNoCompoundNames;
        }
    }
    // The term tables size their position lists from the compound set, which
    // is complete only now.
    if (TermTableInit(&record->cube.totals_table, &record->cube.compound_set, 0, 0, record->areas,
                      record->levels) != 0 ||
        TermTableInit(&record->cube.document_table, &record->cube.compound_set, 0, 0, record->areas,
                      record->levels) != 0) {
        return kCubeDocumentTable;
    }
    record->cube.document_table.totals = &record->cube.totals_table;
    return 0;
}

int LoadQueryModel(QueryRecord* record, KeySet* term_set, IfsArray* termsfound,
                   const QueryModelInput& input, std::int32_t* method, TermMirror* mirror) {
    if (record == nullptr || !input.has_query_strings || mirror == nullptr) return kModelNoQuery;
    record->cube_ready = false;
    if (input.settings_code != 0) return input.settings_code;
    std::int32_t chosen = 1;
    QueryExpressions built;
    if (input.relevance_feedback == 1) {
        if (const int rc = FeedbackQueryModel(record, term_set, termsfound, mirror, &chosen, &built,
                                              &input.feedback)) {
            return rc;
        }
    } else if (const int rc = BuildQueryExpressions(record, term_set, termsfound, input, mirror,
                                                    &chosen, &built)) {
        return rc;
    }
    if (static_cast<std::int64_t>(mirror->texts.size()) > record->term_capacity) {
        return kModelTooManyTerms;
    }

    if (const int rc = SetUpQueryCube(record, std::move(built), chosen, input); rc != 0) return rc;

    // 6. The user's weighted terms: registered, and (with '*') put into the
    // automaton.
    if (const int rc = RegisterWeightedTerms(record, term_set, termsfound, input, mirror)) {
        return rc;
    }
    if (!record->weighted_terms.empty()) {
        if (const int rc = BuildWeightedTermList(&record->weighted_terms, &record->automaton);
            rc != 0) {
            return rc;
        }
        record->has_automaton = true;
    }
    // The weights, by the loader's rules, so that scores made while indexing
    // are those re-scoring gives the same pages. A new search takes them
    // from the user's list: the stored row belongs to the database's earlier
    // pages.
    TermWeightSource weights;
    weights.weight_method = input.weight_method;
    weights.weighted_terms = input.weighted_terms;
    std::int32_t found = 0;
    if (const int rc = LoadTermWeights(weights, *mirror, record->term_capacity, record->areas,
                                       &record->cube.weights, &found);
        rc != 0) {
        return rc;
    }
    record->cube.weights_found = found;

    record->terms_in_use = static_cast<std::int32_t>(mirror->texts.size());
    record->scoring_method = record->cube.method_list.empty() ? 1 : record->cube.method_list[0];
    if (method != nullptr) *method = record->scoring_method;
    record->weight_method = input.weight_method;
    record->cube_ready = true;
    return 0;
}

int CheckQueryStrings(const QueryModelInput& input, std::size_t* bad) {
    IfsConfigPtr config(IfsConfigCreate(0, 0));
    if (config == nullptr) return kModelStoreConfig;
    // Each string built alone into a scratch term set with room for any
    // number of terms: only what the string itself holds refuses it.
    QueryModelInput one = input;
    for (std::size_t q = 0; q < input.query_strings.size(); ++q) {
        IfsStorePtr store(IfsCreate(nullptr, config.get(), kIfsInnermost));
        KeySetPtr terms(store != nullptr ? KeySetCreateAt(store.get(), 1, 0) : nullptr);
        if (terms == nullptr) return kModelTermSet;
        QueryRecord record;
        record.queries = 1;
        record.term_capacity = std::numeric_limits<std::int32_t>::max();
        one.query_strings = {input.query_strings[q]};
        TermMirror mirror;
        QueryExpressions built;
        const int rc =
            BuildQueryExpressions(&record, terms.get(), nullptr, one, &mirror, nullptr, &built);
        if (rc != 0) {
            if (bad != nullptr) *bad = q;
            return rc;
        }
    }
    return 0;
}

}  // namespace search
