// The batch window's thumbnail loader: a worker thread that decodes listed files at reduced size
// (the JPEG decoder's DCT scaling) and hands each finished thumbnail to the window under the item's
// identity, so that a removal while it works can never put a picture on the wrong item.
#pragma once

#include <QImage>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class Load2ImagelistThread : public QThread
{
    Q_OBJECT
  public:
    static constexpr int32_t ThumbnailSide = 128;

    explicit Load2ImagelistThread(QObject* Parent = nullptr);
    ~Load2ImagelistThread() override;

    // Queues a file; files already queued keep their place.
    void Add(uint64_t Id, const QString& Path);
    // Moves these items to the front, in this order (the ones the grid shows).
    void Prioritise(const std::vector<uint64_t>& Ids);
    // Drops queued items; one being decoded is still reported, and the window ignores it.
    void Forget(const std::vector<uint64_t>& Ids);
    // Asks the thread to stop after the file it is decoding; does not wait.
    void Terminate();
    bool FLoading() const { return FBusy.load(); }

    // The thumbnail fitted into ThumbnailSide x ThumbnailSide, unturned; null when the file cannot be read.
    static QImage MakeThumbnail(const QString& Path);

  signals:
    // Queued to the window's thread. Image is null when the file could not be read.
    void ThumbnailReady(quint64 Id, QImage Image);
    // Every queued file has been tried.
    void QueueEmpty();

  protected:
    void run() override;

  private:
    struct TJob {
        uint64_t Id;
        QString Path;
    };
    // The standard library's, not Qt's: a wait inside Qt's own library releases the lock where a thread
    // checker cannot see it.
    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<TJob> FQueue;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FBusy{false};
};
