"""The reference services server: a local HTTPS peer of the cloud document store protocol.

It keeps documents on disk under one state folder, serves test accounts and tokens, and injects
faults on request. It listens on the loopback addresses only.
"""
