// Work that must run when a scope ends, also when an exception leaves it: the putting back of a window's
// state around a command.
#pragma once

#include <utility>

template <class F> class TFinally
{
  public:
    explicit TFinally(F Work) : FWork(std::move(Work)) {}
    ~TFinally() { FWork(); }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

  private:
    F FWork;
};
