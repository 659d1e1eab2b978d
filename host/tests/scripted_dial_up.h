// A dial-up provider for tests: a phone book, a script of states for each
// entry's dial, connections that go some polls after a hang-up (or never),
// and a record of the credentials each dial was given. Registered behind the
// host's dial-up module for the test's life.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/net/dial_up.h"

namespace dialtest {

class ScriptedDialUp : public DialUpProvider {
  public:
    struct Dialled {
        std::string entry, user, password;
    };

    // The phone book; every entry dials through `script` unless it has its own.
    void SetEntries(std::vector<std::string> names) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_ = std::move(names);
    }
    void SetScript(const std::string& entry, std::vector<Step> steps) {
        std::lock_guard<std::mutex> lock(mutex_);
        scripts_[entry] = std::move(steps);
    }
    // Polls of the status a hung-up connection survives; -1 never goes.
    void SetPollsToGo(int polls) {
        std::lock_guard<std::mutex> lock(mutex_);
        polls_to_go_ = polls;
    }
    void FailHangUps(DWORD error) {
        std::lock_guard<std::mutex> lock(mutex_);
        hang_up_error_ = error;
    }
    // A pause before each state of a dial, so that its thread runs on.
    void SetStepDelayMs(int ms) {
        std::lock_guard<std::mutex> lock(mutex_);
        step_delay_ms_ = ms;
    }
    std::vector<Dialled> dialled() {
        std::lock_guard<std::mutex> lock(mutex_);
        return dialled_;
    }
    int status_calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return status_calls_;
    }
    // The threads the dials' progress ran on.
    std::vector<std::thread::id> progress_threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return progress_threads_;
    }

    static std::vector<Step> Connects() {
        return {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {14, 0}, {ras::RASCS_Connected, 0}};
    }

    DWORD Dial(ras::HRASCONN conn, const std::string& entry, const std::string& user,
               const std::string& password) override {
        std::lock_guard<std::mutex> lock(mutex_);
        dialled_.push_back({entry, user, password});
        bool found = false;
        for (const std::string& e : entries_)
            found = found || e == entry;
        if (!found) return ras::ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
        connections_[conn] = Connection{entry, 0, -1};
        return 0;
    }
    std::vector<Step> Progress(ras::HRASCONN conn) override {
        std::vector<Step> steps;
        int delay = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto c = connections_.find(conn);
            if (c == connections_.end()) return {};
            auto s = scripts_.find(c->second.entry);
            steps = s != scripts_.end() ? s->second : Connects();
            delay = step_delay_ms_;
            progress_threads_.push_back(std::this_thread::get_id());
        }
        for (const Step& step : steps) {
            if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            std::lock_guard<std::mutex> lock(mutex_);
            auto c = connections_.find(conn);
            if (c != connections_.end()) c->second.state = step.state;
        }
        return steps;
    }
    std::vector<std::string> Entries() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    bool Status(ras::HRASCONN conn, ras::RASCONNSTATE* state, DWORD* error) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++status_calls_;
        auto c = connections_.find(conn);
        if (c == connections_.end()) return false;
        if (c->second.polls_left == 0) {
            connections_.erase(c);
            return false;
        }
        if (c->second.polls_left > 0) --c->second.polls_left;
        *state = c->second.state;
        *error = 0;
        return true;
    }
    DWORD HangUp(ras::HRASCONN conn) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (hang_up_error_ != 0) return hang_up_error_;
        auto c = connections_.find(conn);
        if (c == connections_.end()) return ERROR_INVALID_HANDLE;
        c->second.polls_left = polls_to_go_;
        return 0;
    }

  private:
    struct Connection {
        std::string entry;
        ras::RASCONNSTATE state = 0;
        int polls_left = -1;  // -1: not hung up (or never goes)
    };
    std::mutex mutex_;
    std::vector<std::string> entries_;
    std::map<std::string, std::vector<Step>> scripts_;
    std::map<ras::HRASCONN, Connection> connections_;
    std::vector<Dialled> dialled_;
    std::vector<std::thread::id> progress_threads_;
    int polls_to_go_ = 2;
    DWORD hang_up_error_ = 0;
    int step_delay_ms_ = 0;
    int status_calls_ = 0;
};

// Registers a scripted provider for a scope; the module is absent again after.
class ProviderScope {
  public:
    ProviderScope() : provider_(std::make_shared<ScriptedDialUp>()) {
        RegisterDialUpProvider(provider_);
    }
    ~ProviderScope() { RegisterDialUpProvider(nullptr); }
    ProviderScope(const ProviderScope&) = delete;
    ProviderScope& operator=(const ProviderScope&) = delete;
    ScriptedDialUp& operator*() { return *provider_; }
    ScriptedDialUp* operator->() { return provider_.get(); }

  private:
    std::shared_ptr<ScriptedDialUp> provider_;
};

}  // namespace dialtest
