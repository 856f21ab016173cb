#pragma once
// Answers the editor's dialogs in widget tests without showing them, and records what was asked.
#include "velarium/ui/prompts.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace vlr::test {

struct Answers {
    bool yes = true;  // the answer to every Yes/No question whose queue below is empty
    std::deque<bool> yes_queue;  // answers taken first, one per question
    SaveAnswer save = SaveAnswer::Discard;
    std::string open_name, save_name;
    std::deque<std::string> open_queue;  // open dialogs take these first (an empty string cancels)
    std::optional<Rgb> colour;
    std::deque<std::optional<std::string>> texts;  // input boxes, in order; nullopt (or none left) cancels
    std::vector<bool> defaults_yes;  // for each Yes/No confirmation: whether Return answers Yes
    std::vector<std::string> questions, errors, warnings, informations, urls, save_questions;
    std::vector<std::string> open_titles;  // titles of the open dialogs shown
    std::vector<std::string> text_prompts;  // "title|prompt|initial" of each input box shown
};

class FakePrompts : public Prompts {
public:
    explicit FakePrompts(Answers* a) : a_(a) {}
    bool ask_warning_yes_no(const std::string&, const std::string& text) override { return answer(text); }
    bool ask_yes_no(const std::string&, const std::string& text, bool default_yes) override {
        a_->defaults_yes.push_back(default_yes);
        return answer(text);
    }
    SaveAnswer ask_save_changes(const std::string& text) override {
        a_->save_questions.push_back(text);
        return a_->save;
    }
    std::string open_file_name(const std::string& title, const std::string&) override {
        a_->open_titles.push_back(title);
        if (!a_->open_queue.empty()) {
            std::string name = a_->open_queue.front();
            a_->open_queue.pop_front();
            return name;
        }
        return a_->open_name;
    }
    std::string save_file_name(const std::string&, const std::string&) override { return a_->save_name; }
    std::optional<std::string> ask_text(const std::string& title, const std::string& prompt,
                                        const std::string& initial) override {
        a_->text_prompts.push_back(title + "|" + prompt + "|" + initial);
        if (a_->texts.empty()) return std::nullopt;
        std::optional<std::string> t = a_->texts.front();
        a_->texts.pop_front();
        return t;
    }
    std::optional<Rgb> pick_colour(Rgb) override { return a_->colour; }
    void show_error(const std::string& text) override { a_->errors.push_back(text); }
    void show_warning(const std::string& text) override { a_->warnings.push_back(text); }
    void show_information(const std::string&, const std::string& text) override { a_->informations.push_back(text); }
    void open_url(const std::string& url) override { a_->urls.push_back(url); }

private:
    bool answer(const std::string& text) {
        a_->questions.push_back(text);
        if (!a_->yes_queue.empty()) {
            const bool y = a_->yes_queue.front();
            a_->yes_queue.pop_front();
            return y;
        }
        return a_->yes;
    }
    Answers* a_;
};

} // namespace vlr::test
