namespace tolvex {}
