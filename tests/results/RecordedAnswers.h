#pragma once
// A question seam for tests: every question's text is noted and one set answer given.
#include "results/FileCommands.h"

#include <QStringList>

namespace qbtest {

class RecordedAnswers : public IQuestionSeam {
public:
    explicit RecordedAnswers(int answer = kAnswerYes) : answer(answer) {}
    int Ask(const TQuestion &q) override {
        asked << q.Text;
        return answer;
    }
    int answer;
    QStringList asked;
};

} // namespace qbtest
