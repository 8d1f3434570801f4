"""Result files written whole or not at all."""
import os
import tempfile


def write_atomically(path, text):
    """Writes `text` to a temporary file beside `path` and renames it into place, so that a run
    stopped half way leaves the previous file as it was."""
    folder = os.path.dirname(os.path.abspath(path))
    with tempfile.NamedTemporaryFile("w", dir=folder, prefix=".tmp.", delete=False) as f:
        try:
            f.write(text)
        except BaseException:
            os.unlink(f.name)
            raise
    os.replace(f.name, path)
