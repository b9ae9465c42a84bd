"""Threads whose first failing calls meet in the creation of vorn_delta.InternalFailure: with
descriptor 2 on /dev/full every printing call fails. Run by ./dev tsan against a module built
with VORN_DELTA_RACY_ONCE, where ThreadSanitizer must report the unsynchronised creation."""

import os
import threading

import vorn_delta

THREADS = 4
full = os.open("/dev/full", os.O_WRONLY)
os.dup2(full, 2)
ready = [False] * THREADS
go = False


def work(t):
    # Spinning rather than sleeping at a barrier: every thread is running when the calls begin,
    # so their first calls overlap instead of following one another through the stderr lock.
    ready[t] = True
    while not go:
        pass
    for _ in range(20):
        try:
            vorn_delta.valid_signature("", b"", b"")
        except BaseException as failure:  # InternalFailure derives from BaseException
            assert type(failure).__name__ == "InternalFailure"


threads = [threading.Thread(target=work, args=(t,)) for t in range(THREADS)]
for thread in threads:
    thread.start()
while not all(ready):
    pass
go = True
for thread in threads:
    thread.join()
