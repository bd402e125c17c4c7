// The thumbnail loader thread: the window's data is never touched here, only the queue of paths.
#include "batch/ThreadLoad2ImageList.h"

#include "platform/PictureFile.h"

#include <algorithm>

// Runs a worker loop that takes paths off a mutex-guarded queue, builds a reduced thumbnail for
// each outside the lock, and emits it with the caller's id. Add, Prioritise and Forget change the
// queue from other threads under the same mutex. Terminate sets the stop flag and wakes the loop,
// and the destructor then waits for run to return.
Load2ImagelistThread::Load2ImagelistThread(QObject* Parent) : QThread(Parent) {}

Load2ImagelistThread::~Load2ImagelistThread()
{
    // The stop flag and the wake must come before wait(). Without them, a thread blocked on an
    // empty queue would never return and wait() would hang.
    Terminate();
    wait();
}

void Load2ImagelistThread::Add(uint64_t Id, const QString& Path)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    FQueue.push_back({Id, Path});
    FBusy = true;
    FWake.notify_one();
}

void Load2ImagelistThread::Prioritise(const std::vector<uint64_t>& Ids)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    // Walking the ids backwards and pushing each found job to the front leaves them in the given
    // order. For ids 5 then 9, job 9 moves first and job 5 then lands ahead of it.
    for (auto id = Ids.rbegin(); id != Ids.rend(); ++id) {
        const auto found =
            std::find_if(FQueue.begin(), FQueue.end(), [&](const TJob& Job) { return Job.Id == *id; });
        if (found == FQueue.end())
            continue;
        TJob job = *found;
        FQueue.erase(found);
        FQueue.push_front(job);
    }
}

void Load2ImagelistThread::Forget(const std::vector<uint64_t>& Ids)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    std::erase_if(FQueue,
                  [&](const TJob& Job) { return std::find(Ids.begin(), Ids.end(), Job.Id) != Ids.end(); });
}

void Load2ImagelistThread::Terminate()
{
    const std::lock_guard<std::mutex> lock(FMutex);
    FStop = true;
    FWake.notify_all();
}

QImage Load2ImagelistThread::MakeThumbnail(const QString& Path)
{
    try {
        TPictureLoadOptions options;
        options.ReduceToFit = ThumbnailSide;
        TPicture picture = LoadPicture(Path.toStdString(), options);
        ConvertCmykToRgb(picture);
        QImage image = picture.Image.convertToFormat(QImage::Format_RGB32);
        if (image.width() > ThumbnailSide || image.height() > ThumbnailSide)
            image = image.scaled(ThumbnailSide, ThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    } catch (const std::exception&) {
        return QImage();
    }
}

void Load2ImagelistThread::run()
{
    while (true) {
        TJob job;
        {
            std::unique_lock<std::mutex> lock(FMutex);
            while (!FStop && FQueue.empty()) {
                // exchange clears the flag, so QueueEmpty is emitted once after a run of Adds, not
                // again on every spurious wake.
                if (FBusy.exchange(false))
                    emit QueueEmpty();
                FWake.wait(lock);
            }
            if (FStop)
                return;
            job = FQueue.front();
            FQueue.pop_front();
        }
        const QImage thumbnail = MakeThumbnail(job.Path);
        // Checked again after the decode, which ran without the lock, so a stop requested
        // meanwhile discards this thumbnail.
        if (FStop)
            return;
        emit ThumbnailReady(job.Id, thumbnail);
    }
}
