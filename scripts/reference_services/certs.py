"""A local certificate authority and a server certificate for localhost, 127.0.0.1 and ::1."""
import os
import subprocess
import tempfile

SERVER_EXTENSIONS = """basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1
"""


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_certificates(state_dir, force=False):
    """Writes certs/ca.pem, ca.key, server.pem and server.key under the state folder (keys 0600).

    Answers False when they exist already and `force` is not set."""
    os.makedirs(state_dir, mode=0o700, exist_ok=True)
    certs = os.path.join(state_dir, "certs")
    os.makedirs(certs, mode=0o700, exist_ok=True)
    paths = {n: os.path.join(certs, n) for n in ("ca.pem", "ca.key", "server.pem", "server.key")}
    if not force and all(os.path.exists(p) for p in paths.values()):
        return False
    old = os.umask(0o077)
    try:
        with tempfile.TemporaryDirectory(dir=certs) as work:
            csr, ext = os.path.join(work, "server.csr"), os.path.join(work, "server.ext")
            with open(ext, "w") as f:
                f.write(SERVER_EXTENSIONS)
            key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
            openssl("req", "-x509", *key, "-keyout", paths["ca.key"], "-out", paths["ca.pem"],
                    "-days", "825", "-subj", "/CN=Mira reference services local authority",
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign")
            openssl("req", "-new", *key, "-keyout", paths["server.key"], "-out", csr,
                    "-subj", "/CN=localhost")
            openssl("x509", "-req", "-in", csr, "-CA", paths["ca.pem"], "-CAkey", paths["ca.key"],
                    "-set_serial", str(int.from_bytes(os.urandom(8), "big")),
                    "-days", "825", "-sha256", "-extfile", ext, "-out", paths["server.pem"])
    finally:
        os.umask(old)
    for name in ("ca.key", "server.key"):
        os.chmod(paths[name], 0o600)
    for name in ("ca.pem", "server.pem"):
        os.chmod(paths[name], 0o644)
    return True
