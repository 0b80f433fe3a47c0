// Packet parsing comes with the socket-based helper.
