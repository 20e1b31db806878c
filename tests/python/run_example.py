"""Runs an example in a fresh folder and checks that it succeeds and writes
its files: run_example.py FOLDER SCRIPT [ARGS...] -- FILE..."""
import os
import subprocess
import sys


def main():
    folder, script, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
    split = rest.index("--")
    args, files = rest[:split], rest[split + 1:]
    os.makedirs(folder, exist_ok=True)
    for f in files:
        if os.path.exists(os.path.join(folder, f)):
            os.remove(os.path.join(folder, f))
    run = subprocess.run([sys.executable, script] + args, cwd=folder)
    if run.returncode != 0:
        print(f"{script} exited {run.returncode}")
        return 1
    missing = [f for f in files if not os.path.isfile(os.path.join(folder, f)) or os.path.getsize(os.path.join(folder, f)) == 0]
    if missing:
        print("not written:", ", ".join(missing))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
