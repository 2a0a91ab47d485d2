#pragma once
// Answers the program's message boxes and file dialogs while it lives, and
// records every message shown.

#include "Prompt.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <functional>

class PromptRecorder final
{
public:
    PromptRecorder();
    ~PromptRecorder();
    PromptRecorder(const PromptRecorder &) = delete;
    PromptRecorder &operator=(const PromptRecorder &) = delete;

    // Answers for the next questions, in order; when none is queued a Yes/No
    // box is answered No and an Ok box Ok.
    std::deque<Prompt::Answer> answers;
    // Names for the next file dialogs; when none is queued the dialog is cancelled.
    std::deque<QString> files;
    // When set, decides instead of the queue (it may run an event loop).
    std::function<Prompt::Answer(const Prompt::MessageRequest &)> onMessage;

    QList<Prompt::MessageRequest> messages;
    QList<Prompt::FileRequest> fileRequests;

    QStringList texts() const;
    QString lastText() const;

private:
    Prompt::Script m_script;
};
