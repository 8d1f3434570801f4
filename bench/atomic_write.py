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
            # A temporary file is made readable by its owner alone; the result is an ordinary
            # file, as the umask would have made it.
            umask = os.umask(0)
            os.umask(umask)
            os.chmod(f.name, 0o666 & ~umask)
        except BaseException:
            os.unlink(f.name)
            raise
    os.replace(f.name, path)
