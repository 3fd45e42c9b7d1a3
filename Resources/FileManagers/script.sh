#!/bin/sh
# Managed by Kestrand
exec @EXEC_SHELL@ -service convert "$@"
