"""Running a call with descriptor 2 sent to a file, to see the module's diagnostic lines."""

import os
import sys
import tempfile


def with_descriptor_2_captured(call):
    """Runs `call` with descriptor 2 sent to a file; returns its result and what was written."""
    with tempfile.TemporaryFile() as capture:
        sys.stderr.flush()
        saved = os.dup(2)
        os.dup2(capture.fileno(), 2)
        try:
            result = call()
        finally:
            os.dup2(saved, 2)
            os.close(saved)
        capture.seek(0)
        return result, capture.read().decode()
