#!/usr/bin/env python3
"""The recipes of docs/scale.md, run as written (only /shared replaced by a
folder of the test's), their outputs merged by the merge commands written
there, and compared byte for byte with one whole run: lines, report (but
for its arguments) and the files written into label/.

    recipes_test.py RECIPE BIN_DIR... -- MAKE_DATASET SCALE_MD

RECIPE is xargs, parallel (GNU parallel, with a stand-in ssh that runs the
command here) or slurm: a single-node Slurm of its own on 127.0.0.1 (its
slurm.conf, spool and state in a temporary folder, a munge key of its
own, every daemon stopped by its process id at the end), which also
checks that the merge refuses an array with one task cancelled. BIN_DIR
hold quillbox and quillbox-merge. Exits 77 (skipped) when the recipe's
tools are not installed.
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from label_files import files_of

SKIPPED = 77
RECIPE = sys.argv[1]
BIN_DIRS = sys.argv[2:sys.argv.index("--")]
MAKE_DATASET, SCALE_MD = sys.argv[sys.argv.index("--") + 1:]
HEADINGS = {"slurm": "### Slurm job array",
            "parallel": "### GNU parallel over ssh",
            "xargs": "### xargs -P on one machine"}


def skip(why):
    print("recipes_test.py: %s recipe skipped: %s" % (RECIPE, why))
    sys.exit(SKIPPED)


def code_blocks(heading):
    """The indented code blocks of the section under `heading`."""
    with open(SCALE_MD) as f:
        text = f.read()
    start = text.index(heading + "\n")
    end = text.find("\n#", start + len(heading))
    section = text[start:end if end >= 0 else len(text)]
    blocks = re.findall(r"((?:\n    [^\n]*|\n(?=\n    ))+)", section)
    return [re.sub(r"^    ", "", b.strip("\n"), flags=re.M) + "\n"
            for b in blocks]


def bash(script, cwd, env, check=True):
    done = subprocess.run(["bash", "-e", "-c", script], cwd=cwd, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if check and done.returncode != 0:
        sys.exit("recipes_test.py: %r exited %d:\n%s" % (
            script, done.returncode, done.stderr.decode()))
    return done


def read(path):
    with open(path, "rb") as f:
        return f.read()


def without_arguments(report):
    report = json.loads(report)
    del report["arguments"]
    return report


class Work:
    """A dataset, a whole run over it, and the environment the recipes run
    in."""

    def __init__(self, tmp):
        self.tmp = tmp
        self.shared = os.path.join(tmp, "shared")
        self.dataset = os.path.join(self.shared, "VOC2007")
        subprocess.run([MAKE_DATASET, "--count", "40", "--missing-every", "6",
                        self.dataset], check=True, stdout=subprocess.DEVNULL)
        self.env = dict(os.environ)
        self.env["PATH"] = os.pathsep.join(
            [os.path.abspath(d) for d in BIN_DIRS] + [os.environ["PATH"]])
        # The whole run over the same path (the report holds it), its
        # files then taken away for the shards to write again.
        self.whole_lines = bash(
            "quillbox --report %s/whole.json %s 'dog|cat'" % (
                tmp, self.dataset), tmp, self.env).stdout
        self.whole_report = read(os.path.join(tmp, "whole.json"))
        label = os.path.join(self.dataset, "label")
        self.whole_files = files_of(label)
        shutil.rmtree(label)

    def as_here(self, text):
        return text.replace("/shared/", self.shared + "/")

    def merge_and_compare(self, cwd):
        """Runs the merge commands of docs/scale.md in `cwd` and compares
        what they give with the whole run."""
        for command in code_blocks("## Merging")[0].splitlines():
            bash(self.as_here(command), cwd, self.env)
        lines = read(os.path.join(cwd, "lines.txt"))
        report = read(os.path.join(cwd, "report.json"))
        failures = []
        if lines != self.whole_lines:
            failures.append("lines.txt differs from the whole run's lines")
        if without_arguments(report) != without_arguments(self.whole_report):
            failures.append("report.json differs from the whole run's report")
        if files_of(os.path.join(self.dataset, "label")) != self.whole_files:
            failures.append("label/ differs from the whole run's")
        if failures:
            sys.exit("recipes_test.py: " + "; ".join(failures))
        # Byte for byte, but for the arguments.
        whole = json.loads(self.whole_report)
        merged = json.loads(report)
        spelled = lambda a: json.dumps(a, separators=(",", ":"),
                                       ensure_ascii=False).encode()
        if report.replace(spelled(merged["arguments"]),
                          spelled(whole["arguments"])) != self.whole_report:
            sys.exit("recipes_test.py: report.json is not written as the "
                     "whole run's")


def run_xargs(work):
    work_dir = os.path.join(work.tmp, "run")
    os.mkdir(work_dir)
    (block,) = code_blocks(HEADINGS["xargs"])
    bash(work.as_here(block), work_dir, work.env)
    work.merge_and_compare(work_dir)


def run_parallel(work):
    if shutil.which("parallel") is None:
        skip("GNU parallel is not installed (Debian: parallel)")
    # The hosts of the recipe are this machine: the stand-in ssh drops
    # ssh's options, the host and "--", and runs the command here as a
    # remote shell would, with SHELL set as sshd sets it: parallel's
    # remote worker runs the job with $SHELL and, without it, runs
    # nothing and still exits 0 (CI's environment has no SHELL).
    fake = os.path.join(work.tmp, "ssh")
    with open(fake, "w") as f:
        f.write('#!/bin/bash\nexport SHELL=/bin/bash\n'
                'while [[ "$1" == -* ]]; do\n'
                '  case "$1" in -o|-p|-l|-i) shift ;; esac\n  shift\ndone\n'
                'shift\n[ "$1" = -- ] && shift\nexec bash -c "$*"\n')
    os.chmod(fake, 0o755)
    work.env["PARALLEL_SSH"] = fake
    work.env["PARALLEL_HOME"] = os.path.join(work.tmp, "parallel-home")
    os.mkdir(work.env["PARALLEL_HOME"])
    (block,) = code_blocks(HEADINGS["parallel"])
    bash(work.as_here(block), work.tmp, work.env)
    work.merge_and_compare(work.shared)


def free_ports(count):
    sockets = [socket.socket() for _ in range(count)]
    for s in sockets:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in sockets]
    for s in sockets:
        s.close()
    return ports


class Slurm:
    """munged, slurmctld and slurmd of their own, in `folder`."""

    def __init__(self, folder, env):
        self.folder = folder
        self.daemons = []
        self.env = dict(env)
        os.makedirs(os.path.join(folder, "munge"), mode=0o700)
        for name in ("state", "spool"):
            os.mkdir(os.path.join(folder, name))
        key = os.path.join(folder, "munge", "munge.key")
        with open(os.open(key, os.O_WRONLY | os.O_CREAT, 0o400), "wb") as f:
            f.write(os.urandom(1024))
        self.socket = os.path.join(folder, "munge", "socket")
        self.start("munged", "-F", "--force", "--socket=" + self.socket,
                   "--key-file=" + key,
                   "--pid-file=" + os.path.join(folder, "munge", "pid"),
                   "--seed-file=" + os.path.join(folder, "munge", "seed"),
                   "--log-file=" + os.path.join(folder, "munge", "log"))
        self.wait_for(lambda: os.path.exists(self.socket), "munged's socket")
        ctld_port, slurmd_port = free_ports(2)
        conf = os.path.join(folder, "slurm.conf")
        settings = {
            "ClusterName": "quillbox-test",
            "SlurmctldHost": "localhost(127.0.0.1)",
            "SlurmctldPort": ctld_port,
            "SlurmdPort": slurmd_port,
            "SlurmUser": "root",
            "SlurmdUser": "root",
            "AuthType": "auth/munge",
            "AuthInfo": "socket=" + self.socket,
            "CredType": "cred/munge",
            "StateSaveLocation": os.path.join(folder, "state"),
            "SlurmdSpoolDir": os.path.join(folder, "spool"),
            "SlurmctldPidFile": os.path.join(folder, "slurmctld.pid"),
            "SlurmdPidFile": os.path.join(folder, "slurmd.pid"),
            "SlurmctldLogFile": os.path.join(folder, "slurmctld.log"),
            "SlurmdLogFile": os.path.join(folder, "slurmd.log"),
            "MailProg": "/bin/true",
            "ProctrackType": "proctrack/linuxproc",
            "TaskPlugin": "task/none",
            "SelectType": "select/cons_tres",
            "SelectTypeParameters": "CR_Core",
            "MpiDefault": "none",
            "JobAcctGatherType": "jobacct_gather/none",
            "AccountingStorageType": "accounting_storage/none",
            "SwitchType": "switch/none",
            "ReturnToService": 2,
            # The node as declared, whatever CPUs the machine has: the
            # array's 16 tasks of 8 CPUs run side by side.
            "SlurmdParameters": "config_overrides",
            "NodeName": "localhost NodeAddr=127.0.0.1 CPUs=128 State=UNKNOWN",
            "PartitionName": "quillbox Nodes=localhost Default=YES "
                             "MaxTime=INFINITE State=UP",
        }
        with open(conf, "w") as f:
            for name, value in settings.items():
                f.write("%s=%s\n" % (name, value))
        self.env["SLURM_CONF"] = conf
        self.start("slurmctld", "-D", "-f", conf)
        self.start("slurmd", "-D", "-f", conf, "-N", "localhost")
        self.wait_for(lambda: self.output("sinfo", "-h", "-o", "%t") == "idle",
                      "the node to be idle")

    def start(self, *command):
        log = open(os.path.join(self.folder, command[0] + ".out"), "wb")
        self.daemons.append(subprocess.Popen(
            command, stdout=log, stderr=subprocess.STDOUT, env=self.env,
            start_new_session=True))
        log.close()

    def output(self, *command):
        done = subprocess.run(command, env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
        return done.stdout.decode().strip()

    def wait_for(self, ready, what, seconds=60):
        deadline = time.monotonic() + seconds
        while not ready():
            for daemon in self.daemons:
                if daemon.poll() is not None:
                    self.fail("%s exited %d before %s" % (
                        daemon.args[0], daemon.returncode, what))
            if time.monotonic() > deadline:
                self.fail("no %s after %d s" % (what, seconds))
            time.sleep(0.2)

    def fail(self, message):
        logs = ""
        for name in ("slurmctld.log", "slurmd.log"):
            path = os.path.join(self.folder, name)
            if os.path.exists(path):
                logs += "\n--- %s:\n%s" % (name, read(path).decode()[-3000:])
        raise RuntimeError(message + logs)

    def queue_empty(self):
        return self.output("squeue", "-h", "-o", "%i") == ""

    def stop(self):
        """Cancels what is left, then stops each daemon by its pid, the
        node first."""
        try:
            if self.daemons and all(d.poll() is None for d in self.daemons):
                subprocess.run(["scancel", "--full", "-u", "root"],
                               env=self.env, stderr=subprocess.DEVNULL)
                self.wait_for(self.queue_empty, "an empty queue", 30)
        finally:
            for daemon in reversed(self.daemons):
                if daemon.poll() is None:
                    os.kill(daemon.pid, 15)
                    try:
                        daemon.wait(20)
                    except subprocess.TimeoutExpired:
                        os.kill(daemon.pid, 9)
                        daemon.wait()


def run_slurm(work):
    missing = [tool for tool in ("munged", "slurmctld", "slurmd", "sbatch",
                                 "squeue", "scancel", "scontrol")
               if shutil.which(tool) is None and
               not os.path.exists("/usr/sbin/" + tool)]
    if missing:
        skip("not installed: %s (Debian: slurm-wlm and munge; "
             "scripts/setup.sh --ci installs them)" % " ".join(missing))
    if os.geteuid() != 0:
        skip("slurmd runs as root")
    work.env["PATH"] += os.pathsep + "/usr/sbin"
    slurm = Slurm(os.path.join(work.tmp, "slurm"), work.env)
    try:
        (script,) = code_blocks(HEADINGS["slurm"])
        script_path = os.path.join(work.tmp, "quillbox.sbatch")
        with open(script_path, "w") as f:
            f.write(work.as_here(script))

        # The whole array, as the recipe submits it.
        whole_run = os.path.join(work.tmp, "array")
        os.mkdir(whole_run)
        # Bounded here, so that the daemons are stopped below whatever
        # happens to the job.
        done = subprocess.run(
            ["sbatch", "--wait", "--output=/dev/null", script_path],
            cwd=whole_run, env=slurm.env, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, timeout=60)
        if done.returncode != 0:
            slurm.fail("sbatch --wait exited %d: %s" % (
                done.returncode, done.stderr.decode()))
        work.merge_and_compare(whole_run)

        # One task cancelled before it starts: the merge names it.
        cancelled = os.path.join(work.tmp, "cancelled")
        os.mkdir(cancelled)
        job = slurm.output("sbatch", "--parsable", "--hold",
                           "--output=/dev/null", "--chdir=" + cancelled,
                           script_path)
        if not job.isdigit():
            slurm.fail("sbatch --hold gave %r" % job)
        subprocess.run(["scancel", job + "_5"], env=slurm.env, check=True)
        subprocess.run(["scontrol", "release", job], env=slurm.env,
                       check=True)
        slurm.wait_for(slurm.queue_empty, "the array to end", 60)
        for mode, files in (("lines", "lines/shard-*.txt"),
                            ("reports", "reports/shard-*.json")):
            done = bash("quillbox-merge %s %s" % (mode, files), cancelled,
                        work.env, check=False)
            expected = (b"quillbox-merge: error: shard 6/16 missing: 15 of "
                        b"16 given\n")
            if (done.returncode, done.stdout, done.stderr) != (1, b"",
                                                               expected):
                sys.exit("recipes_test.py: the merge of a cancelled array "
                         "gave %d, %r, %r" % (done.returncode, done.stdout,
                                              done.stderr))
    finally:
        slurm.stop()
    left = left_running(work.tmp)
    if left:
        for pid in left:
            os.kill(pid, 9)
        sys.exit("recipes_test.py: left running after Slurm stopped: %s" %
                 ", ".join(map(str, left)))


def left_running(folder):
    """The processes whose working folder or command line is in `folder`
    (a job step, a daemon), this one aside."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            cwd = os.readlink("/proc/%s/cwd" % entry)
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                command = f.read().decode(errors="replace")
        except OSError:
            continue  # ended meanwhile, or not ours to read
        if cwd.startswith(folder) or folder in command:
            found.append(int(entry))
    return found


def main():
    # A test runner's stop still stops the daemons (the finally clauses).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("recipes_test.py: "
                                                      "stopped"))
    if RECIPE not in HEADINGS:
        sys.exit("recipes_test.py: no recipe %r" % RECIPE)
    tmp = tempfile.mkdtemp(prefix="quillbox-recipes-")
    try:
        work = Work(tmp)
        {"xargs": run_xargs, "parallel": run_parallel,
         "slurm": run_slurm}[RECIPE](work)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("recipes_test.py: the %s recipe gives the whole run's lines, "
          "report and files" % RECIPE)


if __name__ == "__main__":
    main()
