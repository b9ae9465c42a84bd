"""Threads whose first failing calls meet in the creation of vorn_delta.InternalFailure: with
descriptor 2 on /dev/full every printing call fails. Run by ./dev tsan against a module built
with VORN_DELTA_RACY_ONCE, where ThreadSanitizer must report the unsynchronised creation."""

import os
import threading

import vorn_delta

full = os.open("/dev/full", os.O_WRONLY)
os.dup2(full, 2)
barrier = threading.Barrier(8)


def work():
    barrier.wait()
    for _ in range(50):
        try:
            vorn_delta.valid_signature("", b"", b"")
        except BaseException as failure:  # InternalFailure derives from BaseException
            assert type(failure).__name__ == "InternalFailure"


threads = [threading.Thread(target=work) for _ in range(8)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
