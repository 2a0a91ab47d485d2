/*
 * Installs a script whose callbacks record each request and pick an answer, and the destructor
 * removes it again. The lambdas capture this, which is why the recorder cannot be copied.
 */
#include "PromptRecorder.h"

PromptRecorder::PromptRecorder()
{
    // Each request is recorded before an answer is chosen, so messages also lists those decided by
    // the onMessage hook.
    m_script.onMessage = [this](const Prompt::MessageRequest &request) {
        messages.append(request);
        if (onMessage)
            return onMessage(request);
        if (!answers.empty()) {
            const Prompt::Answer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return request.buttons == Prompt::Buttons::YesNo ? Prompt::Answer::No : Prompt::Answer::Ok;
    };
    m_script.onFile = [this](const Prompt::FileRequest &request) {
        fileRequests.append(request);
        // An empty name stands for a cancelled dialog.
        if (files.empty())
            return QString();
        const QString name = files.front();
        files.pop_front();
        return name;
    };
    Prompt::SetScript(&m_script);
}

PromptRecorder::~PromptRecorder()
{
    Prompt::SetScript(nullptr);
}

QStringList PromptRecorder::texts() const
{
    QStringList result;
    for (const Prompt::MessageRequest &request : messages)
        result << request.text;
    return result;
}

QString PromptRecorder::lastText() const
{
    return messages.isEmpty() ? QString() : messages.constLast().text;
}
