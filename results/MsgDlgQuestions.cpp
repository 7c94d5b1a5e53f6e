#include "results/MsgDlgQuestions.h"

#include "ui/Msgdlg.h"

#include <QComboBox>

int TMsgDlgQuestions::Ask(const TQuestion &q) {
    const int buttons = q.Kind == qkConfirmation ? mbYesNo : mbOk;
    if (!q.Remember) return ShowMsgDlg(q.Text, eMsgKind(q.Kind), buttons);
    // The dialog reads and writes the index of a list: tag 2 "ask, always yes", tag 0 "ask,
    // always no, always yes".
    QComboBox list;
    list.setProperty("Tag", q.MasterList ? 0 : 2);
    list.addItems(q.MasterList ? QStringList{"0", "1", "2"} : QStringList{"0", "1"});
    list.setCurrentIndex(std::clamp(*q.Remember, 0, int(list.count()) - 1));
    const int answer = ShowMsgDlg(q.Text, eMsgKind(q.Kind), buttons, -1, &list);
    *q.Remember = list.currentIndex();
    return answer;
}
