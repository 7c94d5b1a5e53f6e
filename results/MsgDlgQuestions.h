// The file commands' questions in the program: each goes to the message dialog, with a
// remembered-answer list when the question has one (the list's choice comes back to the
// command's setting).
#pragma once

#include "results/FileCommands.h"

class TMsgDlgQuestions : public IQuestionSeam {
public:
    int Ask(const TQuestion &q) override;
};
