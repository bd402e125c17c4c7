// The history list kept in step with its recorder.
#include "editors/frame/HistoryView.h"

#include <QListWidget>

THistoryView::~THistoryView()
{
    // Unhooks the recorder, so that a later change cannot call Fill on a view that is gone.
    if (FRecorder)
        FRecorder->OnChanged = nullptr;
}

void THistoryView::Follow(TUndoRecorder* Recorder)
{
    // The recorder followed before stops refilling this list.
    if (FRecorder)
        FRecorder->OnChanged = nullptr;
    FRecorder = Recorder;
    // From now on each change to the recorder's list refills this one.
    if (FRecorder)
        FRecorder->OnChanged = [this] { Fill(); };
    Fill();
}

void THistoryView::Fill()
{
    FList.clear();
    if (!FRecorder)
        return;
    const THistoryList list = FRecorder->List();
    for (const std::string& caption : list.Captions)
        FList.addItem(CaptionOf ? CaptionOf(caption) : QString::fromStdString(caption));
    // The current row marks the applied state.
    FList.setCurrentRow(list.Selected);
    if (OnFilled)
        OnFilled();
}
