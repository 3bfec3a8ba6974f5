"""The commands of scripts/services-server and scripts/services-certs."""
import argparse
import getpass
import http.client
import json
import os
import ssl
import sys

from .store import Store, StoreError, write_private

MIB = 1024 * 1024


def parse_size(text):
    units = {"k": 1024, "m": MIB, "g": 1024 * MIB}
    text = text.strip().lower().removesuffix("ib").removesuffix("b")
    scale = units.get(text[-1:], 1)
    try:
        value = int(text[:-1] if scale != 1 else text) * scale
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a size: {text}")
    if value <= 0:
        raise argparse.ArgumentTypeError("a size must be positive")
    return value


def cohort(text):
    key, sep, value = text.partition("=")
    if not sep or not key:
        raise argparse.ArgumentTypeError("a cohort is NAME=VALUE")
    return key, value


def admin_request(state_dir, method, body=None):
    with open(os.path.join(state_dir, "server.json")) as f:
        port = json.load(f)["port"]
    with open(os.path.join(state_dir, "admin-token")) as f:
        token = f.read().strip()
    context = ssl.create_default_context(cafile=os.path.join(state_dir, "certs", "ca.pem"))
    conn = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=30)
    conn.request(method, "/admin/faults", body=None if body is None else json.dumps(body),
                 headers={"Authorization": "Bearer " + token, "Content-Type": "application/json"})
    response = conn.getresponse()
    text = response.read().decode(errors="replace")
    conn.close()
    if response.status >= 300:
        raise SystemExit(f"services-server: the server refused the fault ({response.status} {text})")


# The application's identity clients: the setting of each secret (after the constants' class name)
# and the client id it belongs to, as the application's constants name them.
APP_CLIENTS = [
    ("kysClientSecret_Pre11_2", "PageWisp1"),
    ("kysClientSecret_Pre11_2_5", "PageWispiOS"),
    ("kysClientSecret_Latest_Test", "PageWispiOSTest_0001"),
    ("kysClientSecret_Latest_Stage", "PageWispiOS_0001"),
    ("kysClientSecret_Latest_Production", "PageWispiOS_0001"),
]
SECRETS_CLASS = "QorServicesContants"
HOSTS_CLASS = "SVServicesEnvironmentConstants"
HOSTS = ["cloudStoreHost0", "cloudStoreHost1", "cloudStoreHost2",
         "conversionHost0", "conversionHost1", "conversionHost2"]
# The forms service's host (this server) and the analytics collector's host, as the application's
# settings name them.
FORMS_HOST_SETTING = "QorFormhavenFormConstantsformsServiceHost"
COLLECTOR_HOST_SETTING = "PVUsageMeterWrapperConstantsXQZL_TRACKING_SERVER"
COLLECTOR_PORT = 8445


def private_state(state_dir):
    """Makes the state folder, or narrows an existing one, to its owner; what the program writes
    there from now on (the store, the blobs, the request log) is its owner's only too."""
    os.umask(0o077)
    os.makedirs(state_dir, mode=0o700, exist_ok=True)
    os.chmod(state_dir, 0o700)


def running_port(state_dir):
    """The port of the server running on the state folder (its server.json), else None."""
    try:
        with open(os.path.join(state_dir, "server.json")) as f:
            return int(json.load(f)["port"])
    except (OSError, ValueError, KeyError, TypeError):
        return None


def configure_app(state_dir, defaults_path, port, collector_port=None):
    """Registers the application's clients with fresh secrets and writes them, the six hosts, the
    forms and collector hosts and the local authority into the application's defaults file (mode
    0600), keeping its other settings. Answers the two ports written."""
    authority = os.path.abspath(os.path.join(state_dir, "certs", "ca.pem"))
    if not os.path.isfile(authority):
        raise SystemExit(f"services-server: no {authority}: run scripts/services-certs {state_dir} first")
    if port is None:
        port = running_port(state_dir) or 8443
    if collector_port is None:
        collector_port = COLLECTOR_PORT
    settings = {}
    if os.path.exists(defaults_path):
        try:
            with open(defaults_path) as f:
                settings = json.load(f)
        except (OSError, ValueError) as e:
            raise SystemExit(f"services-server: cannot read {defaults_path}: {e}")
        if not isinstance(settings, dict):
            raise SystemExit(f"services-server: {defaults_path} does not hold a settings object")
    store = Store(state_dir)
    try:
        fresh = store.register_clients(APP_CLIENTS)
    finally:
        store.close()
    for setting, secret in fresh.items():
        settings[SECRETS_CLASS + setting] = secret
    for host in HOSTS:
        settings[HOSTS_CLASS + host] = f"localhost:{port}"
    settings[FORMS_HOST_SETTING] = f"localhost:{port}"
    settings[COLLECTOR_HOST_SETTING] = f"localhost:{collector_port}"
    settings["servicesTrustedCertificatesFile"] = authority
    # A first run of the application has made no settings folder yet (~/.config/mira).
    os.makedirs(os.path.dirname(os.path.abspath(defaults_path)), mode=0o700, exist_ok=True)
    write_private(defaults_path, json.dumps(settings, indent=2, sort_keys=True) + "\n")
    return port, collector_port


def add_fault_parser(sub):
    """The `fault add` and `fault clear` commands of a running server; answers their subparsers."""
    fault = sub.add_parser("fault", help="faults of the running server")
    fault_sub = fault.add_subparsers(dest="fault_command", required=True)
    fadd = fault_sub.add_parser("add")
    fadd.add_argument("--state", required=True)
    fadd.add_argument("--match", required=True, help="'METHOD PATH-GLOB', METHOD may be *")
    fadd.add_argument("--action", required=True,
                      choices=["status", "delay", "hold", "hold-answer", "reset", "reset-after", "lost-answer",
                               "truncate", "stall", "redirect"],
                      help="hold: the answer waits until `fault clear`; hold-answer: the answer is made at "
                           "once (and logged) but sent only at `fault clear`")
    fadd.add_argument("--count", type=int)
    fadd.add_argument("--first", action="store_true",
                      help="put the fault before those added earlier (the first that matches is taken)")
    fadd.add_argument("--status", type=int, help="status: the answer's status")
    fadd.add_argument("--code", help="status: the error code of the answer")
    fadd.add_argument("--body", help="status: this text as the answer instead (a malformed answer)")
    fadd.add_argument("--seconds", type=float, help="delay: how long")
    fadd.add_argument("--bytes", type=int,
                      help="reset-after: body bytes read; truncate: answer bytes sent; status: --body padded to")
    fadd.add_argument("--location", help="redirect: the Location")
    fadd.add_argument("--content-type", help="status: the Content-Type of the --body answer")
    fclear = fault_sub.add_parser("clear")
    fclear.add_argument("--state", required=True)
    return fault_sub


def main(argv=None):
    os.umask(0o077)  # the state folder's files, the defaults file and token files: the owner's only
    parser = argparse.ArgumentParser(prog="services-server",
                                     description="The reference services server on 127.0.0.1 and ::1.")
    sub = parser.add_subparsers(dest="command", required=True)
    serve = sub.add_parser("serve", help="serve in the foreground until SIGINT or SIGTERM")
    serve.add_argument("--state", required=True)
    serve.add_argument("--port", type=int, default=8443)
    serve.add_argument("--host", default="127.0.0.1",
                       help="only the loopback addresses 127.0.0.1 and ::1 (both are served)")
    serve.add_argument("--max-upload", type=parse_size, default=512 * MIB)
    serve.add_argument("--cohort", type=cohort, action="append", default=[],
                       help="NAME=VALUE answered by the anonymous cohorts request")
    serve.add_argument("--convert-seconds", type=float, default=120,
                       help="the time limit of one converter run of a conversion")
    serve.add_argument("--mira", help="a built mira driver whose 'mira text' makes the text exports")
    user = sub.add_parser("user", help="test accounts")
    user_sub = user.add_subparsers(dest="user_command", required=True)
    add = user_sub.add_parser("add", help="add an account; the password is read from standard input")
    add.add_argument("name")
    add.add_argument("--state", required=True)
    add.add_argument("--quota-bytes", type=parse_size)
    add.add_argument("--quota-files", type=int)
    token = sub.add_parser("token", help="write a fresh token pair to a mode-0600 file")
    token.add_argument("name")
    token.add_argument("--state", required=True)
    token.add_argument("--out")
    token.add_argument("--expires-in", type=int, default=3600, help="seconds (0 or less: already expired)")
    token.add_argument("--revoke-all", action="store_true", help="revoke every token of the account instead")
    conf = sub.add_parser("configure-app",
                          help="register the application's clients with fresh secrets and write them, "
                               "the hosts and the local authority into its defaults file")
    conf.add_argument("defaults", help="the application's defaults file (MIRA_DEFAULTS_FILE)")
    conf.add_argument("--state", required=True)
    conf.add_argument("--port", type=int, help="the server's port (default: the running server's, else 8443)")
    conf.add_argument("--collector-port", type=int,
                      help="the analytics collector's port (default: the collector's running on "
                           "--collector-state, else 8445)")
    conf.add_argument("--collector-state", help="the analytics collector's state folder")
    fault_sub = add_fault_parser(sub)
    form = sub.add_parser("form", help="forms of the forms service")
    form_sub = form.add_subparsers(dest="form_command", required=True)
    fmadd = form_sub.add_parser("add", help="accept submissions of a form (stored under STATE/submissions/FORM)")
    fmadd.add_argument("form")
    fmadd.add_argument("--state", required=True)
    args = parser.parse_args(argv)

    if args.command == "serve":
        if args.host not in ("127.0.0.1", "::1", "localhost"):
            raise SystemExit(f"services-server: refusing --host {args.host}: the server listens on "
                             "127.0.0.1 and ::1 only")
        if not 0 <= args.port <= 65535:
            raise SystemExit("services-server: --port must be 0 to 65535")
        from .server import serve as run
        private_state(args.state)
        if args.convert_seconds <= 0:
            raise SystemExit("services-server: --convert-seconds must be more than 0")
        mira = os.path.abspath(args.mira) if args.mira else None
        if mira and not (os.path.isfile(mira) and os.access(mira, os.X_OK)):
            raise SystemExit(f"services-server: --mira {args.mira} is no program")
        run(args.state, args.port, args.max_upload, dict(args.cohort) or {"qsf-mobile-ui": "disabled"},
            args.convert_seconds, mira)
        return 0
    if args.command in ("user", "token"):
        private_state(args.state)
        store = Store(args.state)
        try:
            if args.command == "user":
                password = (getpass.getpass("password: ") if sys.stdin.isatty()
                            else sys.stdin.readline().rstrip("\n"))
                if not password:
                    raise SystemExit("services-server: no password on standard input")
                store.add_user(args.name, password, args.quota_bytes, args.quota_files)
                print(f"services-server: added {args.name}")
            elif args.revoke_all:
                store.revoke_tokens(args.name)
                print(f"services-server: revoked every token of {args.name}")
            else:
                if not args.out:
                    raise SystemExit("services-server: token needs --out FILE")
                access, refresh = store.issue_tokens(args.name, args.expires_in)
                write_private(args.out, json.dumps({"access_token": access, "refresh_token": refresh,
                                                    "expires_in": args.expires_in}) + "\n")
                print(f"services-server: wrote a token pair for {args.name} to {args.out}")
        except StoreError as e:
            raise SystemExit(f"services-server: {e.code}")
        finally:
            store.close()
        return 0
    if args.command == "configure-app":
        for given in (args.port, args.collector_port):
            if given is not None and not 1 <= given <= 65535:
                raise SystemExit("services-server: --port and --collector-port must be 1 to 65535")
        collector_port = args.collector_port
        if collector_port is None and args.collector_state:
            collector_port = running_port(args.collector_state)
        port, collector_port = configure_app(args.state, args.defaults, args.port, collector_port)
        print(f"services-server: wrote the clients' secrets, the hosts (localhost:{port}; the "
              f"collector localhost:{collector_port}) and the local authority to {args.defaults}; "
              "profiles configured before keep signing in")
        return 0
    if args.command == "form":
        from .forms import add_form
        try:
            add_form(args.state, args.form)
        except ValueError as e:
            raise SystemExit(f"services-server: {e}")
        print(f"services-server: form {args.form} accepts submissions")
        return 0
    return run_fault_command(args)


def run_fault_command(args):
    if args.fault_command == "clear":
        admin_request(args.state, "DELETE")
        return 0
    wanted = {"match": args.match, "action": args.action}
    for key in ("count", "status", "code", "body", "seconds", "bytes", "location", "content_type"):
        if getattr(args, key) is not None:
            wanted[key] = getattr(args, key)
    if getattr(args, "first", False):
        wanted["first"] = True
    admin_request(args.state, "POST", wanted)
    return 0


def certs_main(argv=None):
    parser = argparse.ArgumentParser(prog="services-certs",
                                     description="Makes DIR/certs: a local authority (ca.pem) and a "
                                                 "server certificate for localhost, 127.0.0.1 and ::1.")
    parser.add_argument("dir", help="the server's state folder")
    parser.add_argument("--force", action="store_true", help="make new ones even when they exist")
    args = parser.parse_args(argv)
    from .certs import make_certificates
    made = make_certificates(args.dir, args.force)
    where = os.path.join(args.dir, "certs", "ca.pem")
    print(f"services-certs: {'made' if made else 'kept'} {where}; trust it with servicesTrustedCertificatesFile")
    return 0


def collector_main(argv=None):
    parser = argparse.ArgumentParser(prog="analytics-collector",
                                     description="The local analytics collector on 127.0.0.1 and ::1: each hit "
                                                 "becomes a line of STATE/hits.jsonl.")
    sub = parser.add_subparsers(dest="command", required=True)
    serve = sub.add_parser("serve", help="collect in the foreground until SIGINT or SIGTERM")
    serve.add_argument("--state", required=True, help="the state folder (certificates from scripts/services-certs)")
    serve.add_argument("--port", type=int, default=8445)
    serve.add_argument("--certs", help="the folder of server.pem and server.key (default STATE/certs), such as "
                                       "the services server's, whose authority the application already trusts")
    add_fault_parser(sub)
    args = parser.parse_args(argv)
    if args.command == "serve":
        if not 0 <= args.port <= 65535:
            raise SystemExit("analytics-collector: --port must be 0 to 65535")
        from .collector import serve as run
        private_state(args.state)
        run(args.state, args.port, os.path.abspath(args.certs) if args.certs else None)
        return 0
    return run_fault_command(args)
